// A reference of one whole call, written from the game's rules alone, that the
// session tests hold the real door against: what the caller receives, where
// each key is awaited, the exit status and what best.trk holds afterwards.
// It shares no code with the door on purpose.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trickleton::test::model {

// The clock-seeded random source of an attempt.
class Random {
 public:
  explicit Random(std::uint16_t seed) : state_(seed) {}
  int draw() {
    state_ = state_ * 22695477u + 1u;
    return static_cast<int>((state_ >> 16) & 0x7fffu);
  }
  int operator%(int n) { return draw() % n; }

 private:
  std::uint32_t state_;
};

// best.trk: score (2 bytes, low first), comment (160), holder (40).
constexpr std::size_t kRecordSize = 202;
constexpr std::size_t kCommentAt = 2;
constexpr std::size_t kCommentSize = 160;
constexpr std::size_t kHolderAt = 162;
constexpr std::size_t kHolderSize = 40;
using Record = std::array<unsigned char, kRecordSize>;

inline std::string file_form(const Record& record) {
  std::string bytes;
  for (const unsigned char b : record) {
    if (b == 10) bytes += '\r';
    bytes += static_cast<char>(b);
  }
  return bytes;
}

// Reads over `record`; bytes the file does not supply stay as they were.
inline void read_file_form(const std::string& file, Record& record) {
  std::size_t got = 0;
  for (std::size_t i = 0; got < kRecordSize && i < file.size(); ++i) {
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
    record[got++] = static_cast<unsigned char>(file[i]);
  }
}

inline int score_of(const Record& record) {
  return static_cast<std::int16_t>(record[0] | (record[1] << 8));
}
inline void set_score(Record& record, int score) {
  record[0] = static_cast<unsigned char>(score & 0xff);
  record[1] = static_cast<unsigned char>((score >> 8) & 0xff);
}
// A stored text, up to its terminator or the end of its field.
inline std::string text_at(const Record& record, std::size_t at, std::size_t size) {
  std::size_t length = 0;
  while (length < size && record[at + length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(&record[at]), length);
}
inline std::string comment_of(const Record& r) {
  return text_at(r, kCommentAt, kCommentSize);
}
inline std::string holder_of(const Record& r) {
  return text_at(r, kHolderAt, kHolderSize);
}
// Copies a text into its field in place: only the text and its terminator.
inline void store_text(Record& record, std::size_t at, std::size_t size, std::string_view text) {
  if (text.size() > size - 1) text = text.substr(0, size - 1);
  std::memcpy(&record[at], text.data(), text.size());
  record[at + text.size()] = 0;
}
inline Record make_record(int score, std::string_view comment, std::string_view holder) {
  Record record{};
  set_score(record, score);
  store_text(record, kCommentAt, kCommentSize, comment);
  store_text(record, kHolderAt, kHolderSize, holder);
  return record;
}
inline Record decode(const std::string& file) {
  Record record{};
  read_file_form(file, record);
  return record;
}

struct Call {
  std::string keys;                     // everything the caller types; then the line drops
  std::string alias;                    // line 2 of the dropfile
  bool ansi = false;                    // the dropfile says the caller has ANSI
  std::optional<std::string> best_trk;  // the file before the call, if there is one
  // The low 16 bits of the clock as each attempt starts: the frozen clock's
  // second for all three, or the seconds a call on a running clock saw.
  std::array<std::uint16_t, 3> seeds{1, 1, 1};
};

struct Outcome {
  std::string out;                 // every byte the caller receives
  int status = 0;                  // 0 after the closing, 1 after a hang-up
  std::vector<std::size_t> reads;  // bytes received before each key was awaited
  std::optional<std::string> best_trk;
};

class Door {
 public:
  explicit Door(const Call& call) : call_(call) { result_.best_trk = call.best_trk; }

  Outcome run() {
    try {
      title();
      main_menu();
      clear_screen();
      put("\n\n");
      put("Thanks for Playing the Trickleton!\n\n");
      result_.status = 0;
    } catch (const HangUp&) {
      result_.status = 1;
    }
    return result_;
  }

 private:
  struct HangUp {};

  // A cursor or function key: one key of several bytes.
  static constexpr int kCursorKey = 256;

  int byte() {
    if (next_ >= call_.keys.size()) throw HangUp{};
    return static_cast<unsigned char>(call_.keys[next_++]);
  }
  // The next key as keyboards send them: DEL for Backspace, CR NUL or CR LF
  // for Enter, ESC [ ... and ESC O x for cursor and function keys. Input that
  // ends inside a sequence ends the call; an ESC it ends right after is a key.
  int key() {
    result_.reads.push_back(result_.out.size());
    for (;;) {
      const int k = byte();
      const bool after_cr = after_cr_;
      after_cr_ = k == 13;
      if (after_cr && (k == 0 || k == 10)) continue;
      if (k == 127) return 8;
      if (k != 27 || next_ >= call_.keys.size()) return k;
      const char introducer = call_.keys[next_];
      if (introducer == 'O') {
        next_ += 1;
        byte();
        return kCursorKey;
      }
      if (introducer != '[') return 27;
      next_ += 1;
      for (int count = 1;; ++count) {
        const int b = byte();
        if (b < 0x20 || b > 0x3f || count == 16) return kCursorKey;
      }
    }
  }
  void put(std::string_view text) {
    for (const char c : text) {
      if (c == '\n') result_.out += '\r';
      result_.out += c;
    }
  }
  void print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    put(std::string_view(text, static_cast<std::size_t>(length)));
  }
  static int upper(int k) { return k >= 'a' && k <= 'z' ? k - 'a' + 'A' : k; }

  void erase_char() { print("%c %c", 8, 8); }

  // `count` stays readable when the line drops mid-entry.
  void read_line(unsigned char* buffer, int max_chars, bool keep_case, int& count) {
    count = 0;
    for (;;) {
      int k = key();
      if (k == kCursorKey) continue;
      if (k >= 32) {
        if (count < max_chars) {
          if (!keep_case) k = upper(k);
          buffer[count++] = static_cast<unsigned char>(k);
          print("%c", k);
        }
      } else if (k == 8) {
        if (count > 0) {
          --count;
          erase_char();
        }
      } else if (k == 13 || k == 14) {
        buffer[count] = 0;
        put("\n");
        return;
      } else if (k == 24) {
        while (count > 0) {
          --count;
          erase_char();
        }
      }
    }
  }
  int choose_key(const char* valid) {
    for (;;) {
      const int k = upper(key());
      if (k == kCursorKey) continue;
      // The terminator counts too, so key 0 is taken.
      if (std::memchr(valid, k, std::strlen(valid) + 1) == nullptr) continue;
      print("%c", k);
      put("\n");
      return k;
    }
  }
  void press_a_key() {
    put("[Press a Key]");
    key();
    for (int i = 0; i < 13; ++i) erase_char();
  }
  static int parse(const unsigned char* s) {
    while (*s == ' ' || (*s >= 9 && *s <= 13)) ++s;
    const bool negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    std::uint32_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) value = value * 10 + (*s - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  }

  // A form feed, or for a caller with ANSI: erase the display, cursor home.
  void clear_screen() {
    if (call_.ansi) {
      put("\x1b[2J\x1b[H");
    } else {
      print("%c", 12);
    }
  }

  void title() {
    clear_screen();
    put("\n\n\n");
    put("\t             As you pull down your zipper, you enter....\n\n");
    put("\t\t          \tThe Trickleton!\n");
    put("\t\t\t\t   Version 2.0\n\n");
    // The door's own credit line.
    put("\t\t\tBy: The Trickleton Door Crew <sysop@trickleton.invalid>\n\n\n");
    press_a_key();
  }

  void main_menu() {
    for (;;) {
      clear_screen();
      put("\n\n");
      put("\t\tTrickleton - Main Menu\n\n");
      print("                  Points Left : %i\n\n", points_left_);
      print("     D)ick Size      (Currently %-2i)\n", dick_);
      print("     A)rm Strength   (Currently %-2i)\n", arm_);
      print("     W)ill Power     (Currently %-2i)\n", will_);
      print("     B)eers          (Currently %-2i)\n", beers_);
      put("     P)iss\n");
      put("     I)nstructions\n");
      put("     Q)uit to the BBS\n\n");
      put("Your Command : ");
      switch (choose_key("QIPBWAD")) {
        case 'D':
          put("\n\nInput Integer to Add to Dick Size. (negative to subtract)\n");
          dick_ += amount_entry(dick_);
          break;
        case 'A':
          put("\n\nInput Integer to Add to Arm Strength. (negative to subtract)\n");
          arm_ += amount_entry(arm_);
          break;
        case 'W':
          put("\n\nInput Integer to Add to Will Power. (negative to subtract)\n");
          will_ += amount_entry(will_);
          break;
        case 'B':
          put("\n\nInput Integer to Add to Beers. (Negative to subtract)\n");
          beers_ += amount_entry(beers_);
          break;
        case 'I': instructions(); break;
        case 'P': attempts(); return;
        case 'Q': return;
        default: break;
      }
    }
  }

  int amount_entry(int current) {
    put("[Enter #]: ");
    unsigned char text[4] = {};
    int count = 0;
    read_line(text, 3, false, count);
    const int amount = parse(text);
    if (amount >= 0 && amount <= points_left_) {
      points_left_ -= amount;
      return amount;
    }
    if (amount < 0 && -amount < current) {
      points_left_ += -amount;
      return amount;
    }
    put("\n");
    return 0;
  }

  void instructions() {
    put("\n\n Instructions for Trickleton");
    put("\n\n");
    put(" Ok, in this game, the object is to piss as far as you can. There are\n");
    put(" several factors which can alter your performance. Four of them are\n");
    put(" configurable by you. They are:\n");
    put("\n");
    put(" Dick Size    -   The heavier the meat, the more punch it packs.\n");
    put(" Arm Strength -   If less than dick size, you won't get a good arc.\n");
    put(" Will Power   -   How bad you need/want to go.\n");
    put(" Beers        -   The more you drink, the more you gotta go. Be careful,\n");
    put("\t           it can affect your aim.\n");
    put(" Arc          -   The Arc you choose to piss at.\n");
    put("\n");
    press_a_key();
    put("\n");
    put(" Now, there are several features which are random on every try , of\n");
    put(" which you get three per run. They are:\n");
    put("\n");
    put(" Phase of the moon - The tidal effects on your urination.\n");
    put(" Wind Direction    - Hope you aren't pissing in the wind.\n");
    put(" Wind Speed        - If you are, hope it isn't blowing hard.\n");
    put(" Temperature       - The colder it is, the worse you have to go.\n");
    put(" Bladder Size      - Bigger Bladder = More Pressure.\n");
    put(" Concentration     - Is your mind on this, or how badly you have to go #2?\n");
    put(" Playboy Factor    - A Random event causing a physiological disorder.\n");
    put(" Drunkeness        - Depends on the Beers variable, and can affect aim.\n");
    put("\n");
    put("\n");
    put(" You start out with 50 points, so use them wisely.\n");
    put("\n\n\n");
    press_a_key();
  }

  void attempts() {
    static const char* const kMoon[] = {"", "New", "Quarter", "Half", "Full"};
    static const char* const kWind[] = {"", "North", "South", "East", "West"};
    static const char* const kSpeed[] = {"", "Breeze", "Gust", "Gale", "Tsunami"};
    static const char* const kBladder[] = {"", "Thimble", "2-Liter Bottle", "Gallon Milk-Jug",
                                           "55-Gallon Drum"};
    for (int attempt = 0; attempt < 3; ++attempt) {
      Random r(call_.seeds[static_cast<std::size_t>(attempt)]);
      const int moon = r % 4 + 1;
      const int wind = r % 4 + 1;
      const int speed = r % 4 + 1;
      const int temperature = r % 100 + 1;
      const int bladder = r % 4 + 1;
      int max_arc = 3 * arm_ - dick_;
      const int concentration = r % 100 + 1;
      const int playboy = r % 2;

      print("\n\n\t\tStatus Screen For Attempt #%i\n\n", attempt + 1);
      print("Dick Size     : %-7i               Arm Strength   : %-2i\n", dick_, arm_);
      print("Will Power    : %-7i\t              Beers          : %-2i\n", will_, beers_);
      print("Phase Of Moon : %-7s               Wind Direction : %-5s\n", kMoon[moon], kWind[wind]);
      print("Temperature   : %-7i               Wind Speed     : %-7s\n", temperature,
            kSpeed[speed]);
      print("Concentration : %-7i               Bladder Size   : %-15s\n", concentration,
            kBladder[bladder]);
      if (max_arc < 0) max_arc = 0;

      int arc = 0;
      do {
        print("\n\nEnter Arc [0-90] (Max Arc = %i) : ", max_arc);
        unsigned char text[3] = {};
        int count = 0;
        read_line(text, 2, false, count);
        arc = parse(text);
      } while (arc > max_arc || arc < 0);

      int distance = 2 * beers_;
      const int window = r % 20;
      distance += (arc >= 31 && arc <= 49) ? window : -window;
      distance += will_ + beers_;
      const int tide = r % 20;
      distance += (moon == 3 || moon == 4) ? -tide : tide;
      if (wind == 1) distance /= 5;
      if (wind == 2) distance += 5 * speed;
      if (wind == 3 || wind == 4) distance -= 3 * speed;
      if (temperature <= 60) distance += temperature / 2;
      distance += 2 * bladder;
      distance += concentration / 10;
      if (playboy == 1) {
        put("\n\nSomeone threw a Playboy out on the field.");
        put("\nYou get a stiffy. -30 your distance.\n\n");
        distance -= 30;
      }
      if (2 * beers_ >= 40) {
        put("\n\nYou are really drunk, and it has affected your aim.");
        put("\n -30 your distance.\n\n");
        distance -= 30;
      }
      if (distance < 0) distance = 1;
      print("\n\nYou Have Pissed %i meter(s). \n\n", distance);
      record_step(distance);
      press_a_key();
    }
  }

  void record_step(int distance) {
    std::optional<std::string>& file = result_.best_trk;
    if (!file) {
      set_score(record_, 10);
      store_text(record_, kCommentAt, kCommentSize, "Noone has beat the high score yet.");
      store_text(record_, kHolderAt, kHolderSize, "Zanthor");
      file = file_form(record_);
    }
    read_file_form(*file, record_);
    if (distance > score_of(record_)) {
      put("\n\nYou Got The High Score!\n\n");
      put("Please Enter A Comment:\n");
      int count = 0;
      try {
        read_line(&record_[kCommentAt], 159, true, count);
      } catch (const HangUp&) {
        // The record was earned: it is stored with the comment typed so far.
        record_[kCommentAt + static_cast<std::size_t>(count)] = 0;
        claim(distance);
        write_back();
        throw;
      }
      claim(distance);
    }
    put("\n\nCurrent High Score : \n");
    print("%s pissing in at %i meters!\n\n", holder_of(record_).c_str(), score_of(record_));
    print("He had This to say about his victory:\n%s\n", comment_of(record_).c_str());
    write_back();
  }
  void claim(int distance) {
    store_text(record_, kHolderAt, kHolderSize, call_.alias);
    set_score(record_, distance);
  }
  // In place from the start; the file never gets shorter.
  void write_back() {
    std::string bytes = file_form(record_);
    if (result_.best_trk->size() > bytes.size()) bytes += result_.best_trk->substr(bytes.size());
    result_.best_trk = bytes;
  }

  const Call& call_;
  Outcome result_;
  std::size_t next_ = 0;
  bool after_cr_ = false;
  int dick_ = 0, arm_ = 0, will_ = 0, beers_ = 0, points_left_ = 50;
  Record record_{};
};

inline Outcome play(const Call& call) {
  return Door(call).run();
}

}  // namespace trickleton::test::model
