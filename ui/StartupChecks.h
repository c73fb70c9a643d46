#pragma once
// Qt ends the process with abort() when it finds no display to open the window on:
// a crash to the shell and a core dump for a plain mistake. Between these two calls
// (around the making of the application object) such a fatal error is written to
// standard error as a message of ours instead, and the process exits with status 1.
namespace ui {

void BeginStartupChecks();
void EndStartupChecks();

}  // namespace ui
