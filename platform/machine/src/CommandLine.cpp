/*
 * Splits a command line into arguments the way Windows programs read one, and joins arguments back
 * into a line. Split reads the program name with quotes but no escapes, then reads each later
 * argument with backslash and quote rules. Quote escapes one argument so that Split gives it back
 * unchanged, and Join quotes the program name only when it holds a blank.
 */
#include <machine/CommandLine.h>

namespace machine {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> CommandLine::Split(const std::string& line) {
  std::vector<std::string> arguments;
  size_t i = 0;
  // The program name: no escapes.
  std::string program;
  // A quoted program name runs to the next quote, blanks and backslashes included; without a
  // closing quote it takes the rest of the line.
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program.push_back(line[i++]);
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && !IsBlank(line[i])) program.push_back(line[i++]);
  }
  arguments.push_back(program);

  // Each pass reads one argument; trailing blanks add none, while "" yields an empty argument.
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      if (line[i] == '\\') {
        size_t slashes = 0;
        while (i < line.size() && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          // 2n backslashes and a quote: n backslashes, the quote toggles; 2n+1: n and a quote.
          argument.append(slashes / 2, '\\');
          if (slashes % 2) {
            argument.push_back('"');
            ++i;
          }
        } else {
          // Backslashes not followed by a quote are kept literally.
          argument.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument.push_back('"');  // "" inside quotes is a literal quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument.push_back(line[i++]);
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

std::string CommandLine::Quote(const std::string& argument) {
  // An empty argument still gets quoted, so that it becomes "" and survives Split.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // For a\"b, one pending backslash becomes three before the quote, so the output is "a\\\"b".
    if (c == '"') out.append(slashes * 2 + 1, '\\');
    else out.append(slashes, '\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string CommandLine::Join(const std::vector<std::string>& arguments) {
  std::string line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) line.push_back(' ');
    // The program name cannot carry escapes: only quotation marks around it.
    line += i == 0 && arguments[i].find_first_of(" \t") != std::string::npos
                ? "\"" + arguments[i] + "\""
                : i == 0 ? arguments[i] : Quote(arguments[i]);
  }
  return line;
}

}  // namespace machine
