#include "platform/posix/ini_hive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <vector>

#include "base/text.h"

namespace tessary {
namespace {

struct Line {
  std::string text;     // the line as it stands in the file, without its line end
  std::string section;  // for a section header
  std::string name;     // for a value line
  bool is_section = false;
  bool is_value = false;
  bool crlf = false;  // ended by CR LF: written back so, or a "\r" left in the text would move
};

// Section and value names match regardless of letter case, as registry names do.
bool SameName(std::string_view a, std::string_view b) {
  return EqualsIgnoringCase(a, b);
}

std::string SectionName(std::string_view key) {
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return std::string(key);
}

// A quoted value: "..." with \" \\ \n \r escapes. False when it is not well formed.
bool Unquote(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') return i + 1 == text.size();
    if (c == '\\' && i + 1 < text.size()) {
      char e = text[++i];
      switch (e) {
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case '"':
        case '\\':
          out.push_back(e);
          break;
        default:
          return false;
      }
    } else {
      out.push_back(c);
    }
  }
  return false;
}

std::string Quote(std::string_view value) {
  bool needs = !value.empty() && (value.front() == '"' || value.front() == ' ' || value.front() == '\t' ||
                                  value.back() == ' ' || value.back() == '\t');
  needs = needs || value.find_first_of("\r\n") != std::string_view::npos;
  if (!needs) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out.push_back(c);
    }
  }
  return out + "\"";
}

std::vector<Line> Parse(const std::string& content) {
  std::vector<Line> lines;
  std::istringstream in(content);
  std::string text;
  std::string section;
  while (std::getline(in, text)) {
    const bool crlf = !text.empty() && text.back() == '\r';
    if (crlf) text.pop_back();
    Line line{text, {}, {}, false, false, crlf};
    if (!text.empty() && text.front() == '[' && text.back() == ']' && text.size() >= 2) {
      section = SectionName(std::string_view(text).substr(1, text.size() - 2));
      line.is_section = true;
      line.section = section;
    } else if (!text.empty() && text.front() != '#' && text.front() != ';') {
      size_t eq = text.find('=');
      if (eq != std::string::npos && eq > 0) {
        line.is_value = true;
        line.section = section;
        line.name = text.substr(0, eq);
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The value of a value line, or nothing when it does not parse.
std::optional<std::string> ValueOf(const Line& line) {
  std::string_view raw = std::string_view(line.text).substr(line.name.size() + 1);
  if (!raw.empty() && raw.front() == '"') {
    std::string value;
    if (!Unquote(raw, value)) return std::nullopt;
    return value;
  }
  return std::string(raw);
}

// A UTF-8 byte-order mark, which editors on Windows put before the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The settings file as it stands: its text, no file at all, or a file that cannot be read. Text that
// holds NUL bytes (a file saved as UTF-16, say) reads as what lines it has but is not written over.
struct Current {
  enum State { kText, kMissing, kUnreadable } state = kMissing;
  std::string text;  // without a byte-order mark
  bool byte_order_mark = false;
  bool Writable() const { return state != kUnreadable && text.find('\0') == std::string::npos; }
};

Current ReadCurrent(const std::string& path) {
  Current current;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    current.state = errno == ENOENT ? Current::kMissing : Current::kUnreadable;
    return current;
  }
  current.state = Current::kText;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) current.state = Current::kUnreadable;
    if (got <= 0) break;
    current.text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  if (current.state != Current::kText) {
    current.text.clear();
  } else if (current.text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
    current.text.erase(0, kByteOrderMark.size());
    current.byte_order_mark = true;
  }
  return current;
}

// Turns what a call must do under the writers' lock into one step; the lock is released on return.
class WriterLock {
 public:
  explicit WriterLock(const std::string& hive_path)
      // Never through a planted link: the lock file sits beside a file that may hold a password.
      : fd_(::open((hive_path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~WriterLock() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Writes `content` to a fresh temporary file beside `path` and renames it into place. The temporary
// file is made anew (a stale one removed, a link never followed) and private from the start.
bool ReplaceFile(const std::string& path, const std::string& content) {
  const std::string temp = path + ".tmp";
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok =
      ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

void CreateFolders(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
  }
}

}  // namespace

std::optional<std::string> IniHive::Read(std::string_view key, std::string_view name) {
  const std::string section = SectionName(key);
  std::optional<std::string> found;
  // The last well-formed line wins, as it would after writing the values in order.
  for (const Line& line : Parse(ReadCurrent(path_).text)) {
    if (line.is_value && SameName(line.section, section) && SameName(line.name, name)) {
      if (auto value = ValueOf(line)) found = std::move(value);
    }
  }
  return found;
}

bool IniHive::Write(std::string_view key, std::string_view name, std::string_view value) {
  // A name that would read back as another line, another name or a comment cannot be stored.
  if (name.empty() || name.find_first_of("=\r\n") != std::string_view::npos || name.front() == '[' ||
      name.front() == '#' || name.front() == ';') {
    return false;
  }
  const std::string section = SectionName(key);
  CreateFolders(path_);
  // Writers from several processes take turns on a lock file beside the hive.
  WriterLock lock(path_);
  if (!lock.held()) return false;
  // A file that is there but cannot be used is never written over: the value is lost, the file not.
  const Current current = ReadCurrent(path_);
  if (!current.Writable()) return false;
  std::vector<Line> lines = Parse(current.text);
  const std::string entry = std::string(name) + "=" + Quote(value);
  // New lines end the way the file's lines do (a file edited on Windows keeps CR LF).
  const bool crlf = !lines.empty() && lines.front().crlf;
  bool written = false;
  for (Line& line : lines) {
    if (line.is_value && SameName(line.section, section) && SameName(line.name, name)) {
      line.text = line.name + "=" + Quote(value);
      written = true;
    }
  }
  if (!written) {
    // After the last line of the section, or in a new section at the end.
    size_t insert_at = lines.size();
    bool in_section = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].is_section) in_section = SameName(lines[i].section, section);
      if (in_section && (lines[i].is_section || lines[i].is_value)) insert_at = i + 1;
    }
    if (insert_at == lines.size() && !std::any_of(lines.begin(), lines.end(), [&](const Line& l) {
          return l.is_section && SameName(l.section, section);
        })) {
      lines.push_back(Line{"[" + section + "]", section, {}, true, false, crlf});
      insert_at = lines.size();
    }
    lines.insert(lines.begin() + static_cast<long>(insert_at),
                 Line{entry, section, std::string(name), false, true, crlf});
  }

  std::string content = current.byte_order_mark ? std::string(kByteOrderMark) : std::string();
  for (const Line& line : lines) content += line.text + (line.crlf ? "\r\n" : "\n");
  return ReplaceFile(path_, content);
}

std::string UserHivePath(const Env& env) {
  std::string base = env.Get("XDG_CONFIG_HOME").value_or("");
  if (base.empty()) base = env.Get("HOME").value_or("") + "/.config";
  return base + "/tessary/registry.ini";
}

std::string MachineHivePath(const Env& env) {
  std::string dirs = env.Get("XDG_CONFIG_DIRS").value_or("");
  std::string first = dirs.substr(0, dirs.find(':'));
  if (first.empty()) first = "/etc/xdg";
  return first + "/tessary/registry.ini";
}

}  // namespace tessary
