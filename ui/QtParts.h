/*
 * Wraps the window's Qt widgets in the toolkit-neutral interfaces of WindowParts.h, so that the
 * behaviour can drive them without knowing Qt. Each adapter holds a pointer to a widget made
 * elsewhere, forwards each call to the matching Qt method, and never deletes the widget. Strings
 * cross as UTF-8 in both directions. Label may refit its width after every text change. ListBox
 * holds no lines of its own: it asks a callback for the window's line list and hands the widget
 * only the count of rows.
 */
#pragma once
// The window's components on Qt's widgets: what the shared behaviour drives.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <functional>
#include <string>

#include "LineList.h"
#include "WindowParts.h"
#include "platform/qt/TCGauge.h"
#include "platform/qt/TListBox.h"

namespace qtparts {

class Button : public window::Button {
 public:
  explicit Button(QPushButton* button) : button_(button) {}
  // A default button also takes Enter itself, which is where Enter goes.
  void SetDefaultLook(bool isDefault) override { button_->setDefault(isDefault); }

 private:
  QPushButton* button_;
};

class Edit : public window::TextField {
 public:
  explicit Edit(QLineEdit* edit) : edit_(edit) {}
  // toStdString gives UTF-8, which is the encoding the interface expects for texts.
  std::string Text() const override { return edit_->text().toStdString(); }
  void SetText(const std::string& text) override { edit_->setText(QString::fromStdString(text)); }

 private:
  QLineEdit* edit_;
};

class CheckBox : public window::Toggle {
 public:
  explicit CheckBox(QCheckBox* box) : box_(box) {}
  bool Checked() const override { return box_->isChecked(); }

 private:
  QCheckBox* box_;
};

class Shown : public window::Shown {
 public:
  explicit Shown(QWidget* widget) : widget_(widget) {}
  void SetVisible(bool visible) override { widget_->setVisible(visible); }

 private:
  QWidget* widget_;
};

class DropDownList : public window::Choice {
 public:
  explicit DropDownList(QComboBox* list) : list_(list) {}
  // QComboBox reports -1 when nothing is current, which matches the Choice contract.
  int ItemIndex() const override { return list_->currentIndex(); }
  void SetVisible(bool visible) override { list_->setVisible(visible); }

 private:
  QComboBox* list_;
};

class Gauge : public window::Progress {
 public:
  explicit Gauge(platform::qt::TCGauge* gauge) : gauge_(gauge) {}
  void SetProgress(int percent) override { gauge_->SetProgress(percent); }
  void SetVisible(bool visible) override { gauge_->setVisible(visible); }

 private:
  platform::qt::TCGauge* gauge_;
};

// The auto-size of the layout's labels: width follows the text, height stays.
void AutoSizeWidth(QLabel* label);

class Label : public window::TextLabel {
 public:
  Label(QLabel* label, bool autoSize) : label_(label), autoSize_(autoSize) {}
  void SetText(const std::string& text) override {
    label_->setText(QString::fromStdString(text));
    // Without autoSize the label keeps the size the layout gave it, and long text is cut at its
    // edge.
    if (autoSize_) AutoSizeWidth(label_);
  }
  void SetVisible(bool visible) override { label_->setVisible(visible); }

 private:
  QLabel* label_;
  bool autoSize_;
};

class ListBox : public window::LineView {
 public:
  // The callback is called again each time, so the count reflects the list as it is at the moment
  // of the change.
  ListBox(platform::qt::TListBox* box, std::function<const TLineList&()> lines)
      : box_(box), lines_(std::move(lines)) {}
  // Only the row count is passed here; the rows themselves are drawn on demand from the same list.
  void LinesChanged() override { box_->SetCount(static_cast<int>(lines_().Count())); }
  void ShowPopupMenu() override { box_->PopupFromKeyboard(); }

 private:
  platform::qt::TListBox* box_;
  std::function<const TLineList&()> lines_;
};

}  // namespace qtparts
