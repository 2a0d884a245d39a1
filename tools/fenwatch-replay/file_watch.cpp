// Following files between steps: a file created, removed or rewritten, and the
// bytes appended, told apart by the last bytes of the file seen before.
#include "file_watch.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "system.h"

namespace replay {

namespace fs = std::filesystem;

namespace {

constexpr size_t kTailBytes = 64;

// Reads `count` bytes of `path` from `offset`; fewer if the file is shorter.
std::string ReadRange(const std::string& path, uint64_t offset, uint64_t count) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return {};
  in.seekg(static_cast<std::streamoff>(offset));
  std::string out(static_cast<size_t>(count), '\0');
  in.read(out.data(), static_cast<std::streamsize>(count));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

std::string Tail(const std::string& bytes) {
  return bytes.size() <= kTailBytes ? bytes : bytes.substr(bytes.size() - kTailBytes);
}

}  // namespace

std::string LogPathForSystem(const std::string& logFile) {
  // Windows takes either separator; slashes make the name the same on both.
  std::string path = logFile;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

FileWatch::FileWatch(std::vector<std::string> ownPaths) : ownPaths_(std::move(ownPaths)) {}

void FileWatch::Start() {
  std::error_code ec;
  for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
    before_.insert(Utf8FromPath(it->path().filename()));
  }
}

bool FileWatch::IsOwn(const std::string& name) {
  const auto cached = ownCache_.find(name);
  if (cached != ownCache_.end()) return cached->second;
  bool own = IsOwnOutputFile(name);
  std::error_code ec;
  for (const std::string& path : ownPaths_) {
    if (own) break;
    own = fs::equivalent(PathFromUtf8(path), PathFromUtf8(name), ec) ||
          PathFromUtf8(path).lexically_normal() == PathFromUtf8(name).lexically_normal();
  }
  ownCache_[name] = own;
  return own;
}

void FileWatch::FollowLog(const std::string& path) {
  if (path.empty() || followed_.count(path) != 0 || IsOwn(path)) return;
  Followed f;
  std::error_code ec;
  const fs::path p = PathFromUtf8(path);
  if (fs::is_regular_file(p, ec)) {
    f.exists = true;
    f.size = fs::file_size(p, ec);
    if (ec) f.size = 0;
    f.tail = ReadRange(path, f.size > kTailBytes ? f.size - kTailBytes : 0, kTailBytes);
  }
  followed_[path] = f;
}

void FileWatch::QuietCapture(const std::string& path) {
  if (!path.empty()) quiet_.insert(Utf8FromPath(PathFromUtf8(path).lexically_normal()));
}

void FileWatch::Update(const std::string& name, Followed& f, const ChangeFn& change,
                       const BytesFn& reportBytes) {
  const bool quiet = quiet_.count(Utf8FromPath(PathFromUtf8(name).lexically_normal())) != 0;
  const BytesFn bytes = [&](const std::string& n, std::string_view b) {
    if (!quiet) reportBytes(n, b);
  };
  std::error_code ec;
  const fs::path p = PathFromUtf8(name);
  const bool exists = fs::is_regular_file(p, ec);
  if (!exists) {
    if (f.exists) change(FileChange::kRemoved, name);
    f = Followed{};
    return;
  }
  const uint64_t size = fs::file_size(p, ec);
  if (ec) return;
  if (!f.exists) {
    change(FileChange::kCreated, name);
    const std::string all = ReadRange(name, 0, size);
    if (!all.empty()) bytes(name, all);
    f = Followed{true, all.size(), Tail(all)};
    return;
  }
  if (size == f.size) return;
  // Appended when the bytes that ended the file still stand where they were.
  const uint64_t tailAt = f.size - f.tail.size();
  if (size > f.size && ReadRange(name, tailAt, f.tail.size()) == f.tail) {
    const std::string added = ReadRange(name, f.size, size - f.size);
    if (!added.empty()) bytes(name, added);
    f.size += added.size();
    f.tail = Tail(f.tail + added);
    return;
  }
  change(FileChange::kRewritten, name);
  const std::string all = ReadRange(name, 0, size);
  if (!all.empty()) bytes(name, all);
  f = Followed{true, all.size(), Tail(all)};
}

void FileWatch::Report(const ChangeFn& change, const BytesFn& bytes) {
  // New names at the top of the folder: files the module created.
  std::error_code ec;
  std::set<std::string> now;
  for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = Utf8FromPath(it->path().filename());
    now.insert(name);
    if (before_.count(name) != 0 || followed_.count(name) != 0) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || IsOwn(name)) continue;
    followed_[name] = Followed{};
  }
  // A name that goes away and comes back counts as created.
  for (auto it = before_.begin(); it != before_.end();) {
    it = now.count(*it) == 0 ? before_.erase(it) : std::next(it);
  }
  for (auto& [name, f] : followed_) Update(name, f, change, bytes);
}

}  // namespace replay
