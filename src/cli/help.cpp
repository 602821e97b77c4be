// quarnix help: prints the manual page (docs/quarnix.1, built into the
// tool) as plain text, whole or one command's section, so the manual and
// the tool's help can never disagree.
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace qxcli {

namespace {

#include "quarnix_man.inc"  // kManPage: the roff source of the manual page

// One line of the page: [begin, end) without the newline.
struct Line {
  const char* begin;
  const char* end;
  bool starts_with(const char* prefix) const {
    size_t n = std::strlen(prefix);
    return size_t(end - begin) >= n && std::memcmp(begin, prefix, n) == 0;
  }
};

bool next_line(const char** pos, Line* line) {
  if (**pos == 0) return false;
  line->begin = *pos;
  const char* nl = std::strchr(*pos, '\n');
  line->end = nl != nullptr ? nl : *pos + std::strlen(*pos);
  *pos = nl != nullptr ? nl + 1 : line->end;
  return true;
}

// Writes text with the font escapes removed and \- turned into -.
void put_text(const char* p, const char* end, FILE* out) {
  while (p < end) {
    if (*p == '\\' && p + 1 < end) {
      if (p[1] == 'f' && p + 2 < end) {
        p += 3;
        continue;
      }
      std::fputc(p[1] == 'e' ? '\\' : p[1], out);
      p += 2;
      continue;
    }
    std::fputc(*p++, out);
  }
}

// Renders the lines from pos until a line starting with one of the stop
// macros (or the end). A .TP tag goes at indent 2, its body at 8.
void render(const char* pos, const char* stop1, const char* stop2, FILE* out) {
  int indent = 2;
  int base = 2;
  bool tag_next = false;
  Line line;
  bool first = true;
  while (next_line(&pos, &line)) {
    if (!first && (line.starts_with(stop1) || (stop2 != nullptr && line.starts_with(stop2)))) break;
    first = false;
    if (line.starts_with(".SH ")) {
      std::fputc('\n', out);
      put_text(line.begin + 4, line.end, out);
      std::fputc('\n', out);
      base = indent = 2;
    } else if (line.starts_with(".SS ")) {
      std::fputc('\n', out);
      std::fputs("  ", out);
      put_text(line.begin + 4, line.end, out);
      std::fputc('\n', out);
      base = indent = 6;
    } else if (line.starts_with(".TP")) {
      tag_next = true;
    } else if (line.starts_with(".PP")) {
      indent = base;
      std::fputc('\n', out);
    } else if (line.starts_with(".RS")) {
      indent += 4;
    } else if (line.starts_with(".RE")) {
      indent -= 4;
    } else if (line.starts_with(".B ") || line.starts_with(".I ")) {
      if (tag_next) indent = base;
      std::fprintf(out, "%*s", indent, "");
      put_text(line.begin + 3, line.end, out);
      std::fputc('\n', out);
      if (tag_next) indent = base + 6;
      tag_next = false;
    } else if (line.starts_with(".")) {
      continue;  // .TH, .nf, .fi, .br: nothing to show in plain text
    } else {
      std::fprintf(out, "%*s", indent, "");
      put_text(line.begin, line.end, out);
      std::fputc('\n', out);
      tag_next = false;
    }
  }
}

// The start of the line that begins with prefix, or null.
const char* find_line(const char* prefix) {
  const char* pos = kManPage;
  Line line;
  const char* at = pos;
  while (next_line(&pos, &line)) {
    if (line.starts_with(prefix)) return at;
    at = pos;
  }
  return nullptr;
}

}  // namespace

int print_help(const char* command, FILE* out) {
  if (command == nullptr) {
    render(kManPage, "\x01", nullptr, out);
    return 0;
  }
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, ".SS %s", command);
  const char* at = find_line(prefix);
  // The section must name exactly this command, not one it prefixes.
  while (at != nullptr && at[std::strlen(prefix)] != ' ' && at[std::strlen(prefix)] != '\n') {
    const char* next = std::strchr(at, '\n');
    at = next != nullptr ? std::strstr(next, prefix) : nullptr;
  }
  if (at == nullptr) {
    std::fprintf(stderr, "quarnix: no help for '%s'\n", command);
    return 2;
  }
  std::fputs("usage: quarnix ", out);
  const char* eol = std::strchr(at, '\n');
  put_text(at + 4, eol != nullptr ? eol : at + std::strlen(at), out);
  std::fputc('\n', out);
  const char* body = eol != nullptr ? eol + 1 : at + std::strlen(at);
  render(body, ".SS ", ".SH ", out);
  // Commands that parse take the shared parser options: show them too.
  const char* end = std::strstr(body, "\n.S");
  const char* mention = std::strstr(body, "parser options");
  if (mention != nullptr && (end == nullptr || mention < end)) {
    const char* opts = find_line(".SH PARSER OPTIONS");
    if (opts != nullptr) render(opts, ".SH ", nullptr, out);
  }
  return 0;
}

int unknown_option(const char* command, const char* arg) {
  std::fprintf(stderr, "quarnix %s: unknown or incomplete option '%s'\n", command, arg);
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, ".SS %s ", command);
  const char* at = std::strstr(kManPage, prefix);
  if (at == nullptr) return 2;
  // The tags of the section's .TP entries are its options.
  std::fprintf(stderr, "options of %s:", command);
  const char* pos = std::strchr(at, '\n');
  Line line;
  bool tag_next = false;
  bool parser_options = false;
  while (pos != nullptr && next_line(&pos, &line)) {
    if (line.starts_with(".SS ") || line.starts_with(".SH ")) break;
    if (line.starts_with(".TP")) {
      tag_next = true;
      continue;
    }
    if (tag_next && line.starts_with(".B ")) {
      std::fputc(' ', stderr);
      put_text(line.begin + 3, line.end, stderr);
    }
    tag_next = false;
    for (const char* p = line.begin; p + 14 <= line.end; p++)
      if (std::memcmp(p, "parser options", 14) == 0) parser_options = true;
  }
  if (parser_options) std::fputs(" and the parser options", stderr);
  std::fprintf(stderr, " (quarnix help %s)\n", command);
  return 2;
}

}  // namespace qxcli
