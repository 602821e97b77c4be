// Shared pieces of the quarnix tool: parser options, the error reporter
// and file loading, and the entry point of every command.
#ifndef QUARNIX_CLI_CLI_H
#define QUARNIX_CLI_CLI_H

#include <cstdio>

#include "quarnix/quarnix.h"

namespace qxcli {

// Parser option flags shared by the commands that parse.
struct ParseOptions {
  int options = XML_PARSE_NO_NETWORK;
};

// Consumes a parser option (--recover, --noent, ...); false when arg is
// not one.
bool parse_option(const char* arg, ParseOptions* po);

// "warning", "error" or "fatal".
const char* level_name(xmlErrorLevel level);

// Structured error handler printing FILE:LINE:COL: level: message, the
// source line and a caret; data is the file name to use when the error
// has none.
void report_error(void* data, const xmlError* err);

// Whether name ("-": standard input) can be opened for reading; if not,
// prints "quarnix: NAME: reason" with the system's reason.
bool input_readable(const char* name);

// Parses name ("-": standard input) with the options, reporting every
// error. Returns the document (null when none could be built); *ok says
// whether it was well formed; status, when given, receives the parser's
// xmlCtxtGetStatus bits.
xmlDoc* parse_file(const char* name, const ParseOptions& po, bool* ok, int* status = nullptr);

// After a run over more than one file: "quarnix CMD: N files, M failed"
// on standard error.
void print_summary(const char* cmd, int files, int failed);

// Parses each of the files and runs check on every well-formed one; a
// file fails when it does not parse or check returns false. Prints the
// summary and returns the exit status (0 when none failed, else 1).
int check_each_file(const char* cmd, char** files, int count, const ParseOptions& po,
                    bool (*check)(const char* name, xmlDoc* doc, void* data), void* data);

// Prints the manual page as plain text: whole when command is null, else
// the section of that command. 2 when there is no such section.
int print_help(const char* command, FILE* out);

// Reports an unknown option of command, naming the command's options as
// the manual lists them. Returns 2, the usage-error status.
int unknown_option(const char* command, const char* arg);

// Commands: each takes the arguments after its name and returns the exit
// status (0 success, 1 failure, 2 usage error).
int cmd_check(int argc, char** argv);
int cmd_format(int argc, char** argv);
int cmd_cat(int argc, char** argv);
int cmd_features(int argc, char** argv);
int cmd_dump(int argc, char** argv);
int cmd_catalog(int argc, char** argv);
int cmd_c14n(int argc, char** argv);
int cmd_xpath(int argc, char** argv);
int cmd_html(int argc, char** argv);

// parse_file for HTML: the HTML parser's errors are reported and make
// *ok false.
xmlDoc* parse_html_file(const char* name, const ParseOptions& po, bool* ok);
int cmd_validate(int argc, char** argv);
int cmd_xinclude(int argc, char** argv);
int cmd_schematron(int argc, char** argv);
int cmd_stream(int argc, char** argv);

}  // namespace qxcli

#endif  // QUARNIX_CLI_CLI_H
