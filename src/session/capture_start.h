// Starting a session's capture from the settings just read: the settings line of
// its header, and the files it must not write.
#pragma once

#include "capture/capture.h"
#include "platform/platform.h"
#include "session/settings.h"

namespace session {

// Opens the capture that `values` name (see capture::StartCaptureSession), with
// `log` the announcement log just opened, or null.
capture::SessionStart StartCapture(const Settings& values, platform::LogStream* log,
                                   bool pathFillsBuffer);

// The settings line of a capture's header: every key but CaptureFile, an empty
// list left out. A LogFile outside the game folder (absolute, or climbing out
// with "..") is recorded by its file name alone: the player's folders (and so
// the account name they often hold) stay out of a capture that is sent around,
// and the file name is enough to replay.
std::string CaptureSettingsLine(const Settings& values);

}  // namespace session
