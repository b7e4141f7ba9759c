// Webstarter's run: parse the command line, then either serve the portal
// client (option "dc") or start the native client at once.
#pragma once

// The process exit code for a command line (the text after the program
// name). Never throws: every exception ends the run with the most recent
// result.
int runWebstarter(const char* commandLine);

// The text after the program name of a whole command line (as
// GetCommandLineA gives it), by the Windows rules: a name that starts with a
// double quote runs to the next double quote, any other up to the first
// space or tab; the spaces and tabs after it are skipped. A pointer into
// commandLine.
const char* argumentsOfCommandLine(const char* commandLine);
