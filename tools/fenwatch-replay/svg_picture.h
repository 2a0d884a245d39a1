// The picture of a session: what a run showed, as the picture needs it
// (collected by the SVG output, output_svg.cpp), and its drawing: a map with
// the player's path, the bosses' marks coloured by region, the rows of light
// columns, and beside it the chat and the log. Game coordinates are scaled
// alike on both axes to fit; y grows upwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace replay {

struct Point {
  double x, y;
};

struct Boss {
  std::string name;
  Point at{};
  int32_t region = 0;
  int number = 0;        // the mark's number, in order of marking; 0: no mark
  bool removed = false;  // its mark was taken away
};

struct Row {
  std::vector<Point> columns;
  int32_t region = 0;
  bool fromKnown = false;
  Point from{};  // where the player stood
};

// The path of one character: from a login that makes another character the
// player's to the next.
struct Track {
  std::string who;           // "Hero@Ruby", or empty when the module did not say
  std::vector<Point> points;  // the player's positions in order
};

// What a run showed, as the picture needs it.
struct Session {
  std::string title;
  std::vector<Track> tracks;  // one per character, in order of login
  std::map<uint64_t, Boss> bosses;
  std::vector<Row> rows;
  std::vector<std::string> chat;     // each chat line: sender, space, text (the
                                     // captured time in place of the replay's, when known)
  std::vector<std::string> senders;  // the sender of each
  int marks = 0;
  size_t columns = 0;
  std::string logName;           // the first file the module wrote lines to
  std::vector<std::string> log;  // the lines appended to files, without CR LF (the
                                 // captured stamp in place of the replay's, when known)
  bool capturedTimes = false;    // some chat or log line shows a captured time
  std::vector<int32_t> regions;  // of marks and columns, in order of first sight
};

// The SVG markup of the picture of `session`.
std::string DrawPicture(const Session& session);

}  // namespace replay
