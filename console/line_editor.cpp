#include "console/line_editor.hpp"

namespace console {

namespace {
constexpr unsigned char ctrl_s = 19;  // acts as Backspace
constexpr unsigned char ctrl_y = 25;  // acts as Esc
constexpr unsigned char ctrl_z = 26;  // end-of-file key: ignored, a read ends only at Enter
}  // namespace

void LineEditor::back_space(Echo& echo) {
  if (text_.empty() || position_ != text_.size()) return;
  const unsigned char removed = static_cast<unsigned char>(text_.back());
  text_.pop_back();
  position_ = text_.size();
  echo.erase(position_, removed);
}

void LineEditor::overwrite(unsigned char c, Echo& echo) {
  const unsigned char old = static_cast<unsigned char>(text_[position_]);
  if (advance(old) == advance(c)) {
    text_[position_] = static_cast<char>(c);
    echo.draw(position_++);
    return;
  }
  // The rest of the line moves to other cells: its old cells are blanked, then it is drawn
  // again from here.
  for (std::size_t i = position_; i < text_.size(); ++i) {
    echo.erase(i, static_cast<unsigned char>(text_[i]));
  }
  text_[position_] = static_cast<char>(c);
  for (std::size_t i = position_; i < text_.size(); ++i) echo.draw(i);
  ++position_;
}

bool LineEditor::feed(const Key& key, Echo& echo) {
  switch (key.kind) {
    case KeyKind::enter:
      echo.end_line();
      return true;
    case KeyKind::backspace:
      back_space(echo);
      return false;
    case KeyKind::escape:
      while (position_ < text_.size()) echo.draw(position_++);
      while (!text_.empty()) back_space(echo);
      return false;
    case KeyKind::left:
      if (position_ > 0) --position_;
      return false;
    case KeyKind::right:
      if (position_ < text_.size()) echo.draw(position_++);
      return false;
    case KeyKind::home:
      position_ = 0;
      return false;
    case KeyKind::end:
      while (position_ < text_.size()) echo.draw(position_++);
      return false;
    case KeyKind::keypad_slash:
      return feed(character('/'), echo);
    case KeyKind::character:
      // The codes of the editing keys mean those keys, however they were typed. A line feed
      // is no Enter: it is stored, and the reads end the line there.
      if (key.ch == '\r') return feed(console::key(KeyKind::enter), echo);
      if (key.ch == '\b' || key.ch == 127 || key.ch == ctrl_s) {
        return feed(console::key(KeyKind::backspace), echo);
      }
      if (key.ch == ctrl_y) return feed(console::key(KeyKind::escape), echo);
      if (key.ch == ctrl_z || position_ >= max_length) return false;
      if (position_ == text_.size()) {
        text_.push_back(static_cast<char>(key.ch));
        echo.draw(position_++);
      } else {
        overwrite(key.ch, echo);
      }
      return false;
    case KeyKind::ignored:
    case KeyKind::cursor_report:
    case KeyKind::end_of_input:
      return false;
  }
  return false;
}

}  // namespace console
