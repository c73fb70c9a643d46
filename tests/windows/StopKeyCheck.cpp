// Presses Ctrl-C on a veltrane-scan.exe that is busy, and checks that it stops
// as on Linux: exit status 130, the lines so far and no others, the stop said.
// Run on a console (under Wine: in a terminal, e.g. through script(1)).
// Usage: stop_key_check SCANNER.exe FOLDER-OF-LARGE-FILES VERDICTS-FILE
// The verdicts go to a file of their own: a console's output under Wine comes
// back wrapped in control sequences.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ConsoleVerdicts.h"

namespace {

using console_check::Check;

HANDLE Inheritable(const std::wstring& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
}

std::string ReadAll(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts the scanner with `arguments`, presses Ctrl-C after `afterMs`, and
// returns its exit status, with what it wrote.
DWORD PressCtrlC(const std::wstring& scanner, const std::wstring& arguments, HANDLE input, DWORD afterMs,
                 std::string& out, std::string& err) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring outPath = std::wstring(temp) + L"stop-key-out.txt";
  const std::wstring errPath = std::wstring(temp) + L"stop-key-err.txt";
  HANDLE outFile = Inheritable(outPath), errFile = Inheritable(errPath);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = input;
  start.hStdOutput = outFile;
  start.hStdError = errFile;
  std::wstring command = L"\"" + scanner + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process)) {
    std::printf("cannot start the scanner: %lu\n", GetLastError());
    return 9999;
  }
  CloseHandle(outFile);
  CloseHandle(errFile);
  Sleep(afterMs);
  // This program lets the key pass; set only now, so that the scanner does not
  // inherit the setting.
  SetConsoleCtrlHandler(nullptr, TRUE);
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) std::printf("no console to press Ctrl-C on: %lu\n", GetLastError());
  DWORD status = 9998;
  if (WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &status);
  else TerminateProcess(process.hProcess, 9997);
  SetConsoleCtrlHandler(nullptr, FALSE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  out = ReadAll(outPath);
  err = ReadAll(errPath);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring scanner, folder;
  if (!console_check::Start(argc, argv, scanner, folder)) return 2;
  bool ok = true;
  std::string out, err;

  // Workers deep in files far too large to finish: nothing in hand gets a line.
  DWORD status = PressCtrlC(scanner, L"--step 1 \"" + folder + L"\"", GetStdHandle(STD_INPUT_HANDLE), 700, out, err);
  ok &= Check("a busy scan exits with 130", status == 130, "exit status " + std::to_string(status) + "\n" + err);
  ok &= Check("no line for a file in hand", out.empty(), out);
  ok &= Check("the stop is said", err.find("Scan stopped before") != std::string::npos, err);

  // Waiting for a list from a pipe whose writer says nothing.
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  CreatePipe(&readEnd, &writeEnd, &inherit, 0);
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  status = PressCtrlC(scanner, L"--files-from -", readEnd, 700, out, err);
  ok &= Check("a scan waiting for its list exits with 130", status == 130,
              "exit status " + std::to_string(status) + "\n" + err);
  ok &= Check("a stop is no fault of the list", err.find("cannot read the list") == std::string::npos, err);
  CloseHandle(writeEnd);
  CloseHandle(readEnd);
  std::fclose(console_check::Verdicts());
  return ok ? 0 : 1;
}
