#include "MainWindow.h"

#include <chrono>
#include <stdexcept>

#include "ReadableText.h"
#include "WindowScanView.h"
#include "engine/ScanSettings.h"
#include "job/PathTarget.h"
#include "job/PerfMeter.h"
#include "job/ScanJob.h"
#include "platform/PathRules.h"

using window::Focus;
using window::Key;

std::atomic<int32_t> SignatureStep{1};

namespace {

using namespace std::chrono_literals;

// A close must end the program within a second, whatever the scan is doing.
// The scan stops at its next block; one stuck in a read is left to the end of
// the process.
constexpr auto JobStopWait = 600ms;
constexpr auto MeterStopWait = 200ms;

}  // namespace

LineColour ColourOf(std::string_view line) {
  return line.find("Warning") != std::string_view::npos ? LineColour::Red : LineColour::Black;
}

std::string ErrorMessage(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "Unknown error.";
}

TMainWindow::TMainWindow(window::Components parts, std::shared_ptr<platform::TPoster> poster)
    : parts_(parts), poster_(std::move(poster)) {
  view_ = std::make_shared<TWindowScanView>(poster_, this);
  FocusMoved(Focus::Other);
  PerfMeasuring = new TPerfMeasuring(view_);
  meter_ = PerfMeasuring->Control();
}

TMainWindow::~TMainWindow() { ShutDown(); }

void TMainWindow::Button1Click() {
  if (const std::optional<std::string> name = parts_.Dialogs.OpenFile()) TakeFile(*name);
}

void TMainWindow::Button3Click() {
  if (const std::optional<std::string> folder = parts_.Dialogs.BrowseFolder("Select path to scan"))
    TakeFolder(*folder);
}

void TMainWindow::TakeFile(const std::string& name) {
  taken_ = Taken{name, ShownName(name)};
  parts_.Edit.SetText(taken_->shown);
  parts_.FaleNameLabel.SetText({});
  ClearLines();
}

void TMainWindow::TakeFolder(const std::string& folder) { TakeFile(FolderMaskPath(folder)); }

void TMainWindow::Dropped(const std::string& path) {
  // As "Select dir" or "Select file" would have named it.
  if (WhatPathNames(path).kind == PathTarget::Kind::Folder)
    TakeFolder(path);
  else
    TakeFile(path);
}

std::string TMainWindow::PathToScan() const {
  std::string text = parts_.Edit.Text();
  if (taken_ && text == taken_->shown) return taken_->bytes;
  return text;
}

void TMainWindow::Button2Click() {
  // One scan at a time: the current directory, the step and the meter are the
  // running scan's.
  // A scan whose idle look is back has made its last change and is only about to
  // clear ActiveJob: no question about it.
  if (ActiveJob.load() != nullptr && scanEnded_ && job_) job_->WaitFor(2s);
  if (ActiveJob.load() != nullptr) {
    // The question closes when the scan ends. A Yes given later stops only the
    // scan it asked about, which has ended by then.
    const std::shared_ptr<platform::ThreadControl> asked = job_;
    if (parts_.Dialogs.Ask("A scan is running. Stop it?") && asked) asked->Terminate();
    return;
  }
  const std::string path = PathToScan();
  if (path.empty()) return;
  // The last scan's changes are all in (ActiveJob was cleared after them); apply
  // them now, so that its end is not taken for the end of the next one.
  poster_->Drain();
  scanEnded_ = false;
  const int index = parts_.SignatureStepList.ItemIndex();
  if (index >= 0 && index <= 2) SignatureStep = 1 << index;
  const ModeMask modeMask =
      (parts_.CheckBoxMode1.Checked() ? Mode1 : 0) | (parts_.CheckBoxMode2XA.Checked() ? Mode2XA : 0);
  job_ = TFileProcessing::Launch(path, ScanSettings{SignatureStep.load(), modeMask}, view_);
}

bool TMainWindow::SaveLog(const std::string& fileName, std::string& error) const {
  std::string reason;
  const bool saved = platform::ReplaceFile(
      fileName, [this](const platform::WriteBytes& write) { return lines_.WriteLog(write); }, reason);
  if (!saved) error = "Couldn't save the log to \"" + ShownName(fileName) + "\": " + reason;
  return saved;
}

void TMainWindow::Savelogtofile1Click() {
  const std::optional<std::string> name = parts_.Dialogs.SaveFile();
  if (!name) return;
  std::string error;
  if (!SaveLog(*name, error)) parts_.Dialogs.ShowError(error);
}

Focus TMainWindow::EnterTarget(Focus focus) {
  // A focused push button takes Enter itself, as on Windows; everywhere else
  // it presses "Check!", the default button.
  return focus == Focus::Button1 || focus == Focus::Button3 ? focus : Focus::Button2;
}

void TMainWindow::FocusMoved(Focus focus) {
  const Focus target = EnterTarget(focus);
  parts_.Button1.SetDefaultLook(target == Focus::Button1);
  parts_.Button2.SetDefaultLook(target == Focus::Button2);
  parts_.Button3.SetDefaultLook(target == Focus::Button3);
}

bool TMainWindow::KeyPressed(Key key, Focus focus) {
  switch (key) {
    case Key::Enter:
      switch (EnterTarget(focus)) {
        case Focus::Button1:
          Button1Click();
          break;
        case Focus::Button3:
          Button3Click();
          break;
        default:
          Button2Click();
          break;
      }
      return true;
    case Key::ShiftF10:
    case Key::Menu:
      // The popup menu is the list's.
      if (focus != Focus::ListBox) return false;
      parts_.ListBox.ShowPopupMenu();
      return true;
    case Key::CtrlS:
      Savelogtofile1Click();
      return true;
  }
  return false;
}

void TMainWindow::HandlerFailed(std::exception_ptr error) { parts_.Dialogs.ShowError(ErrorMessage(error)); }

void TMainWindow::ShutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  bool jobGone = true;
  if (job_) {
    job_->Terminate();
    jobGone = job_->WaitFor(JobStopWait);
  }
  // A scan still running holds the meter: leave both to the end of the process.
  if (meter_ && jobGone) {
    if (PerfMeasuring != nullptr && PerfMeasuring->Control() == meter_) PerfMeasuring = nullptr;
    meter_->Terminate();
    meter_->WaitFor(MeterStopWait);
  }
  poster_->Detach();
}

std::string TMainWindow::RowTip(size_t row) const {
  return row < lines_.Count() ? ReadableText(lines_[row]) : std::string();
}

void TMainWindow::ClearLines() {
  lines_.Clear();
  parts_.ListBox.LinesChanged();
}

void TMainWindow::AddLines(TLineList&& lines) {
  lines_.Append(std::move(lines));
  parts_.ListBox.LinesChanged();
}

void TMainWindow::ShowFileName(const std::string& path) { parts_.FaleNameLabel.SetText(ReadableText(path)); }

void TMainWindow::SetProgress(int32_t percent) { parts_.Gauge.SetProgress(percent < 0 ? 0 : percent > 100 ? 100 : percent); }

void TMainWindow::SetScanningLook(bool scanning) {
  parts_.Label2.SetVisible(!scanning);
  parts_.SignatureStepList.SetVisible(!scanning);
  parts_.Gauge.SetVisible(scanning);
  if (scanning) return;
  scanEnded_ = true;
  parts_.Dialogs.CloseQuestion();
}

void TMainWindow::SetPerfText(const std::string& text) { parts_.PerfLabel.SetText(ReadableText(text)); }
