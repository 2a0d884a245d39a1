// The host boundary: the link to the host's two services, the settings, who the
// player is and whether watching is on, and the routing of received packets.
//
// Module state lives file-static in the .cpp that owns it and is reached through
// these functions. Every call comes on the host's thread, one packet at a time,
// so nothing here is locked.
#pragma once

#include <cstdint>

#include "platform/platform.h"

#if defined(_WIN32)
#define FENWATCH_STDCALL __stdcall
#define FENWATCH_CDECL __cdecl
#else
#define FENWATCH_STDCALL
#define FENWATCH_CDECL
#endif

namespace host {

// ---- Host link -----------------------------------------------------------------

// The host's packet-injection callback: the whole packet in wire form and its
// length. The host copies what it keeps; the module frees the buffer on return.
using InjectMessageFn = int32_t(FENWATCH_STDCALL*)(const uint8_t* packet, int32_t length);

// The host's logger: one NUL-terminated ANSI string ending in a newline.
using WriteLogFn = void(FENWATCH_CDECL*)(const char* text);

// Stores the callback, then looks up "WriteLog" in the already loaded modules
// "dinput8.dll" and, failing that, "ws2_32.dll". Returns 1 when a logger was found,
// else 0 (the callback is stored all the same).
int32_t ConnectHost(InjectMessageFn injectMessage);

// The host's logger as ConnectHost would find it now, or null. Changes nothing.
WriteLogFn FindHostLogger();

// Hands a packet to the client; does nothing when the host gave no callback.
void InjectPacket(const uint8_t* packet, int32_t length);

// Writes to the host's logger; does nothing when none was found.
void WriteHostLog(const char* text);

// ---- Settings ------------------------------------------------------------------

inline constexpr uint32_t kLogFileCapacity = 260;  // UTF-16 units, terminator included
// LightNum above this counts as this many columns.
inline constexpr int32_t kLightNumCeiling = 100;

// Values from the settings file; all 0 until the first reload, so every feature
// starts off.
struct Settings {
  int32_t checkTelop;       // not 0: server announcements are examined
  int32_t checkAppearance;  // not 0: confirming the own character starts watching
  int32_t giantBoss;        // not 0: giant bosses count
  int32_t questBoss;        // not 0: quest bosses count
  int32_t message;          // not 0: notices are shown in the chat
  char16_t logFile[kLogFileCapacity];  // announcement log path; empty = no log
  int32_t mark;             // not 0: minimap marks are injected
  int32_t lightNum;         // most light columns per boss, at most kLightNumCeiling once read
  int32_t lightInterval;    // distance between light columns, at least 1 once read
};

// One integer key of the settings file with its default, for reading and for docs.
struct IntSettingKey {
  const char16_t* name;
  int32_t fallback;
  int32_t Settings::*field;
};

// In reading order; "LogFile" (default u"telop.txt") is read between the first
// five and the last three.
inline constexpr IntSettingKey kIntSettingKeys[] = {
    {u"CheckTelop", 1, &Settings::checkTelop},
    {u"CheckAppearance", 1, &Settings::checkAppearance},
    {u"GiantBoss", 1, &Settings::giantBoss},
    {u"QuestBoss", 0, &Settings::questBoss},
    {u"Message", 1, &Settings::message},
    {u"Mark", 1, &Settings::mark},
    {u"LightNum", 10, &Settings::lightNum},
    {u"LightInterval", 300, &Settings::lightInterval},
};
inline constexpr int kIntKeysBeforeLogFile = 5;
inline constexpr const char16_t* kLogFileKey = u"LogFile";
inline constexpr const char16_t* kLogFileDefault = u"telop.txt";
inline constexpr const char16_t* kSettingsSection = u"FenWatch";
inline constexpr const char16_t* kSettingsFile = u".\\mod\\mod_fenwatch.ini";

const Settings& CurrentSettings();

// Light columns, and so position tracking, run: CheckAppearance not 0 and
// LightNum above 0 at the last reload.
bool LightsEnabled();

// The open announcement log, or null.
platform::LogStream* AnnouncementLog();

// Rereads every key, derives LightsEnabled, keeps LightInterval at least 1 and
// LightNum at most kLightNumCeiling, then closes and reopens the announcement log.
// A log that cannot be opened (a LogFile value that fills its buffer included) is
// reported through the host's logger at each reload that fails.
void ReloadSettings();

// Closes the announcement log if open. Returns the close result, or 0.
int CloseAnnouncementLog();

// ---- Character and watch state -------------------------------------------------

inline constexpr int kLogTagCapacity = 32;  // bytes, terminator included

uint64_t OwnCharacterId();
const char* LogTag();  // "(name@server)" in ANSI, or empty
bool WatchActive();
void StopWatching();  // the client sent 0x4E24 or 0x4E32

void HandleCharacterInfo(const uint8_t* packet, int32_t length);     // 0x0030
void HandleCharacterConfirm(const uint8_t* packet, int32_t length);  // 0x4E23
void HandleTagUpdate(const uint8_t* packet, int32_t length);         // 0x4E33

// ---- Entry points --------------------------------------------------------------

// What Initialize, Terminate, SendHook and RecvHook do. No exception leaves them.
// A call made while another is running (the host calling back from inside
// InjectMessage or WriteLog) is queued and carried out once the running call is
// done, so nothing a handler has read changes under it while it calls out; a
// nested Initialize answers from the logger it finds now, a nested Terminate
// answers 0 and closes the log once the packet in hand is done.
int32_t EntryInitialize(InjectMessageFn injectMessage);
int32_t EntryTerminate();
void EntrySendHook(const uint8_t* packet, int32_t length);
void EntryRecvHook(const uint8_t* packet, int32_t length);

// Called inside the catch block whenever an entry point contains an exception, so
// that tests and the fuzzer can tell which ones they expected. Null by default.
using FailureObserver = void (*)();
void ObserveContainedFailures(FailureObserver observer);

// ---- Routing -------------------------------------------------------------------

inline constexpr int32_t kOpcodeSize = 4;

// Routes one received packet by opcode and gate to at most one handler.
void DispatchReceived(const uint8_t* packet, int32_t length);

// False when no handler could take this packet, whatever the module's state.
bool MayRoute(const uint8_t* packet, int32_t length);

// DispatchReceived for a packet that MayRoute let through.
void DispatchRoutable(const uint8_t* packet, int32_t length);

// Looks at one sent packet: only its opcode, to notice that watching stops.
void InspectSent(const uint8_t* packet, int32_t length);

// ---- Load-time state -----------------------------------------------------------

// Puts every piece of module state back as it is when the library is loaded (the
// log is closed). For tests that drive the module in-process.
void ResetModuleState();
void ResetEntryPoints();
void ResetHostLink();
void ResetSettings();
void ResetCharacterState();

}  // namespace host
