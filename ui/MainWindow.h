#pragma once
// The window's behaviour, whatever toolkit draws it: the commands, the idle and
// scanning looks, the result list and its log, the question during a scan,
// drops, the keys, and the shutdown. It reaches the controls through the
// components of WindowParts.h and the UI thread through the toolkit's poster.
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "LineList.h"
#include "WindowParts.h"
#include "platform/Poster.h"
#include "platform/TThread.h"
#include "results/ScanView.h"

// The alignment "Check!" last chose for a scan: 1, 2 or 4 bytes between tested
// positions. The scan itself takes it as one of its settings.
extern std::atomic<int32_t> SignatureStep;

enum class LineColour { Black, Red };
// Red for warning lines, black for the rest.
LineColour ColourOf(std::string_view line);

// The text of the error box for an error that escaped a handler.
std::string ErrorMessage(std::exception_ptr error);

class TMainWindow {
 public:
  // The last step creates the throughput meter, paused.
  TMainWindow(window::Components parts, std::shared_ptr<platform::TPoster> poster);
  ~TMainWindow();
  TMainWindow(const TMainWindow&) = delete;
  TMainWindow& operator=(const TMainWindow&) = delete;

  // The commands.
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Savelogtofile1Click();
  // A file or folder dropped on the window, as its bytes.
  void Dropped(const std::string& path);
  // The default-button look follows the button Enter would press.
  void FocusMoved(window::Focus focus);
  // False when the key means nothing to the window where the focus is.
  bool KeyPressed(window::Key key, window::Focus focus);
  // Shows an error that escaped a handler in the error box.
  void HandlerFailed(std::exception_ptr error);
  // Stops a running scan and the meter and cuts both off from the window. Runs
  // when the window closes; safe to call again.
  void ShutDown();

  // Writes the log; on failure returns false with a message naming the file and
  // the reason. An existing file stays as it was unless it had to be rewritten
  // in place, in a folder that takes no new file.
  bool SaveLog(const std::string& fileName, std::string& error) const;

  const TLineList& Lines() const { return lines_; }
  // What a row's tooltip says: its whole line, which the list cuts at its edge.
  // Empty for a row past the last line, where no tooltip shows.
  std::string RowTip(size_t row) const;
  // Where scans report to; shared with the job and the meter.
  std::shared_ptr<ScanView> View() const { return view_; }
  // The control of the last scan started here, or none.
  std::shared_ptr<platform::ThreadControl> Job() const { return job_; }
  // The button Enter presses with the focus there.
  static window::Focus EnterTarget(window::Focus focus);

  // A scan's changes, applied on the UI thread.
  void ClearLines();
  void AddLines(TLineList&& lines);
  void ShowFileName(const std::string& path);
  void SetProgress(int32_t percent);
  void SetScanningLook(bool scanning);
  void SetPerfText(const std::string& text);

 private:
  // Puts a chosen file, or a chosen folder's mask, into Edit and clears the
  // results of the last scan.
  void TakeFile(const std::string& name);
  void TakeFolder(const std::string& folder);
  // The path "Check!" scans: the bytes put into Edit, unless the user has
  // changed what it shows since.
  std::string PathToScan() const;

  window::Components parts_;
  std::shared_ptr<platform::TPoster> poster_;
  TLineList lines_;
  std::shared_ptr<ScanView> view_;
  std::shared_ptr<platform::ThreadControl> job_;
  std::shared_ptr<platform::ThreadControl> meter_;
  // What was last put into Edit, and the text it showed for it.
  struct Taken {
    std::string bytes;
    std::string shown;
  };
  std::optional<Taken> taken_;
  bool shutDown_ = false;
  // The last scan started here has put the idle look back; UI thread only.
  bool scanEnded_ = true;
};
