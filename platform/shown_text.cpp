#include "platform/shown_text.h"

#include "platform/console.h"

namespace {

void append_shown(const char* text, int length, bool upper, short_string<255>& shown) {
  char one[most_shown_byte_length];
  for (int i = 0; i < length; ++i) {
    char c = upper ? upper_case(text[i]) : text[i];
    int n = shown_byte(static_cast<unsigned char>(c), one);
    // Half an escape would read as other bytes than the name holds.
    if (shown.length + n > shown.bound) return;
    shown.append(one, n);
  }
}

}  // namespace

// The bytes are copied first: text may be shown's own.
void show_text(const char* text, int length, short_string<255>& shown) {
  short_string<255> from;
  from.assign(text, length);
  shown.clear();
  append_shown(from.text, from.length, false, shown);
}

void show_name(const char* name, int length, short_string<255>& shown) {
  short_string<255> from;
  from.assign(name, length);
  shown.clear();
  append_shown(from.text, from.length, true, shown);
}
