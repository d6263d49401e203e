// The system's one text type: a length-bounded string in fixed storage.
// Storing or appending more than the bound keeps the first characters up to
// the bound and drops the rest without a message, as every text value of
// the system does. The text may hold any byte, NUL included; c_str() is
// always NUL-terminated after the last kept character.
#ifndef VORKELT_PLATFORM_SHORT_STRING_H
#define VORKELT_PLATFORM_SHORT_STRING_H

#include <cstring>

template <int N>
struct short_string {
  static_assert(N > 0 && N <= 255, "short strings hold 1 to 255 characters");
  static constexpr int bound = N;

  int length = 0;
  char text[N + 1] = {};

  void clear() {
    length = 0;
    text[0] = '\0';
  }

  void assign(const char* s, int n) {
    clear();
    append(s, n);
  }
  void assign(const char* s) { assign(s, static_cast<int>(std::strlen(s))); }
  template <int M>
  void assign(const short_string<M>& other) {
    assign(other.text, other.length);
  }

  void append(const char* s, int n) {
    int room = N - length;
    if (n > room) n = room;
    if (n > 0) {
      std::memmove(text + length, s, static_cast<size_t>(n));
      length += n;
    }
    text[length] = '\0';
  }
  void append(const char* s) { append(s, static_cast<int>(std::strlen(s))); }
  template <int M>
  void append(const short_string<M>& other) {
    append(other.text, other.length);
  }
  void append_char(char c) { append(&c, 1); }

  // Keeps the first n characters; a larger n changes nothing.
  void cut(int n) {
    if (n < 0) n = 0;
    if (n < length) {
      length = n;
      text[length] = '\0';
    }
  }

  // Removes n characters from the front; fewer than n leaves it empty.
  void drop_front(int n) {
    if (n >= length) {
      clear();
      return;
    }
    if (n <= 0) return;
    std::memmove(text, text + n, static_cast<size_t>(length - n));
    length -= n;
    text[length] = '\0';
  }

  bool empty() const { return length == 0; }
  const char* c_str() const { return text; }
  char operator[](int i) const { return text[i]; }

  // Position of the first c, or -1.
  int find(char c) const {
    for (int i = 0; i < length; ++i)
      if (text[i] == c) return i;
    return -1;
  }
};

template <int N, int M>
bool same_text(const short_string<N>& a, const short_string<M>& b) {
  return a.length == b.length && std::memcmp(a.text, b.text, static_cast<size_t>(a.length)) == 0;
}

template <int N>
bool same_text(const short_string<N>& a, const char* b) {
  int n = static_cast<int>(std::strlen(b));
  return a.length == n && std::memcmp(a.text, b, static_cast<size_t>(n)) == 0;
}

#endif
