// Key decoding: terminal input bytes in, PC key codes out.
//
// Plain bytes are keys as they are, except CR and LF (Enter, 13; CR LF that
// come together are one Enter, an LF after the pause is an Enter of its
// own), DEL (Backspace, 8) and NUL (Ctrl+@, 0 then 3). A key without
// a character gives 0 and then its PC scan code. The sequences understood
// are those of xterm, VT220, tmux/screen, rxvt and the Linux console, all
// listed in kKeys:
//
//   CSI X, CSI 1;m X       cursor keys, Home, End (and F1..F4 as CSI 1;m P..S)
//   SS3 X, SS3 m X         the same in application cursor mode; F1..F4
//   CSI n~, CSI n;m~       editing keys and function keys by number
//   CSI [X                 Linux console F1..F5
//   CSI n$, CSI n^         rxvt: key n with Shift, with Ctrl
//   CSI x, SS3 x           rxvt: Shift+arrow, Ctrl+arrow (x = a..d)
//   CSI Z                  Shift+Tab
//   ESC <any of these>     meta prefix: the key with Alt
//   ESC letter, ESC digit  Alt+letter, Alt+digit
//
// The modifier m is 1 + (1 Shift, 2 Alt, 4 Ctrl); only none, Shift, Alt and
// Ctrl alone have PC codes, any other combination yields nothing. Shift does
// not change the cursor and editing keys.
//
// The terminal's own key strings (use_terminal_keys, from the terminfo
// database) come before the table: the Linux console's Shift+Tab ESC Tab,
// vt100's keypad keys ESC O t.., the sun, cons25, mach and vt52 consoles'
// keys. The bytes from an ESC on are matched against them while they can
// still be one, and give its key (with Alt after the meta prefix ESC). Once
// no key string can go on, the table reads the bytes as if there were none,
// so it keeps every sequence the database does not list (the modifier
// forms, for one) and the lone ESC.
//   - A key string the table would read on past (mach's Delete ESC [ 9,
//     vt52's F1 ESC P) waits as ESC O does: the pause, or a byte that cannot
//     go on with a sequence (a control byte), gives the key; a printable
//     byte hands all the bytes to the table, so that a cursor report
//     CSI 9;1R still comes through.
//   - A key string that is the start of another waits for the next byte.
//   - While a cursor report is awaited, key strings of its form (CSI ... R)
//     are left to the table.
//   - Taken are only ESC and 1 to kMaxKeyString - 1 bytes other than ESC: an
//     empty string, a single byte or a printable one would turn a plain key
//     into another, a lone ESC would take the Escape key away, and an ESC
//     inside would start a new key. A kbs of BS or DEL is Backspace already;
//     the sun and cons25 consoles' Delete (kdch1 = DEL) stays Backspace, as
//     DEL is everywhere.
//   - For a name given twice, and for bytes given again for another name,
//     the first counts.
//
// Every other sequence is consumed whole and yields nothing, so that none of
// its bytes reaches the program as a key: CSI with any parameters up to its
// final byte, SS3 with its final byte, OSC (ESC ]) and DCS (ESC P) strings up
// to BEL, CAN, SUB or ST. A control byte inside a CSI or SS3 ends it
// unfinished; the byte is then read as a key of its own. Nothing is held
// without bound: at most kMaxHeld parameter bytes are kept, a longer CSI is
// skipped to its final byte, a string's bytes are skipped, not kept, and a key
// string's at most kMaxKeyString. The pause (expire()) ends whatever is
// unfinished, so a sequence typed by hand cannot swallow the keys after it.
//
// Ambiguities, settled by the pause that expire() reports:
//   ESC alone            27
//   ESC ESC alone        27, 27
//   ESC O alone          Alt+O (else SS3)
//   ESC P alone          Alt+P (else the start of a DCS string)
//   ESC then a byte that starts nothing above: 27, then the byte as a key.
//
// UTF-8 input (when asked for) is read by Utf8Decoder (utf8.hpp, which
// states the rule): a character U+0080..U+00FF gives its Latin-1 code; any
// other non-ASCII character, and each ill-formed part, one kSubstitute. A
// character cut short by the pause gives one kSubstitute too.
#include "console/keys.hpp"

#include <tavrel/console.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace tavrel::console {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;
constexpr std::uint8_t kSubstitute = '?';
// Parameter bytes held for one CSI or SS3; real keys need fewer than ten.
constexpr std::size_t kMaxHeld = 32;

// Decoder states (KeyDecoder::state_), each read by the method named after it.
enum DecoderState : int {
  kGround,     // between keys
  kKeyString,  // ESC and what follows, while it can be one of the terminal's key
               // strings
  kEscape,     // ESC
  kEscEscape,  // ESC ESC: a meta prefix, or two lone ESCs
  kCsi,        // ESC [ and its parameter bytes (held_)
  kCsiSkip,    // a CSI too long to hold, skipped to its final byte
  kLinuxF,     // ESC [ [
  kSs3,        // ESC O and its parameter bytes (held_)
  kEscP,       // ESC P: Alt+P, or a DCS string if a byte follows at once
  kString,     // inside an OSC or DCS string
  kStringEsc,  // ESC inside a string: ST if "\" follows
  kUtf8,       // inside a UTF-8 character
};

// Columns of KeyRow::code.
enum Modifier : int { kPlain, kShift, kCtrl, kAlt, kNoCode };

struct KeyRow {
  std::array<std::uint8_t, 4> code;  // plain, Shift, Ctrl, Alt; 0 = no PC code
  char csi;                          // CSI X, CSI 1;m X
  char ss3;                          // SS3 X, SS3 m X, SS3 1;m X
  std::array<int, 2> number;         // CSI n~, CSI n;m~, CSI n$, CSI n^
  char linux_f;                      // CSI [X
  char rxvt;                         // CSI x (Shift), SS3 x (Ctrl)
  const char* terminfo;              // the key's string in the terminfo database
};

// clang-format off
constexpr KeyRow kKeys[] = {
  // plain            Shift             Ctrl                 Alt                       CSI  SS3  CSI n~   CSI[ rxvt terminfo
  {{kScanUp,          kScanUp,          kScanCtrlUp,         kScanAltUp},              'A', 'A', { 0, 0}, 0,   'a', "kcuu1"},
  {{kScanDown,        kScanDown,        kScanCtrlDown,       kScanAltDown},            'B', 'B', { 0, 0}, 0,   'b', "kcud1"},
  {{kScanRight,       kScanRight,       kScanCtrlRight,      kScanAltRight},           'C', 'C', { 0, 0}, 0,   'c', "kcuf1"},
  {{kScanLeft,        kScanLeft,        kScanCtrlLeft,       kScanAltLeft},            'D', 'D', { 0, 0}, 0,   'd', "kcub1"},
  {{kScanHome,        kScanHome,        kScanCtrlHome,       kScanAltHome},            'H', 'H', { 1, 7}, 0,   0  , "khome"},
  {{kScanEnd,         kScanEnd,         kScanCtrlEnd,        kScanAltEnd},             'F', 'F', { 4, 8}, 0,   0  , "kend"},
  {{kScanInsert,      kScanInsert,      kScanCtrlInsert,     kScanAltInsert},          0  , 0  , { 2, 0}, 0,   0  , "kich1"},
  {{kScanDelete,      kScanDelete,      kScanCtrlDelete,     kScanAltDelete},          0  , 0  , { 3, 0}, 0,   0  , "kdch1"},
  {{kScanPageUp,      kScanPageUp,      kScanCtrlPageUp,     kScanAltPageUp},          0  , 0  , { 5, 0}, 0,   0  , "kpp"},
  {{kScanPageDown,    kScanPageDown,    kScanCtrlPageDown,   kScanAltPageDown},        0  , 0  , { 6, 0}, 0,   0  , "knp"},
  {{kScanF1,          kScanShiftF1,     kScanCtrlF1,         kScanAltF1},              'P', 'P', {11, 0}, 'A', 0,   "kf1"},
  {{kScanF2,          kScanShiftF2,     kScanCtrlF2,         kScanAltF2},              'Q', 'Q', {12, 0}, 'B', 0,   "kf2"},
  {{kScanF3,          kScanShiftF3,     kScanCtrlF3,         kScanAltF3},              'R', 'R', {13, 0}, 'C', 0,   "kf3"},
  {{kScanF4,          kScanShiftF4,     kScanCtrlF4,         kScanAltF4},              'S', 'S', {14, 0}, 'D', 0,   "kf4"},
  {{kScanF5,          kScanShiftF5,     kScanCtrlF5,         kScanAltF5},              0  , 0  , {15, 0}, 'E', 0,   "kf5"},
  {{kScanF6,          kScanShiftF6,     kScanCtrlF6,         kScanAltF6},              0  , 0  , {17, 0}, 0  , 0,   "kf6"},
  {{kScanF7,          kScanShiftF7,     kScanCtrlF7,         kScanAltF7},              0  , 0  , {18, 0}, 0  , 0,   "kf7"},
  {{kScanF8,          kScanShiftF8,     kScanCtrlF8,         kScanAltF8},              0  , 0  , {19, 0}, 0  , 0,   "kf8"},
  {{kScanF9,          kScanShiftF9,     kScanCtrlF9,         kScanAltF9},              0  , 0  , {20, 0}, 0  , 0,   "kf9"},
  {{kScanF10,         kScanShiftF10,    kScanCtrlF10,        kScanAltF10},             0  , 0  , {21, 0}, 0  , 0,   "kf10"},
  {{kScanF11,         kScanShiftF11,    kScanCtrlF11,        kScanAltF11},             0  , 0  , {23, 0}, 0  , 0,   "kf11"},
  {{kScanF12,         kScanShiftF12,    kScanCtrlF12,        kScanAltF12},             0  , 0  , {24, 0}, 0  , 0,   "kf12"},
  {{kScanShiftTab,    0,                0,                   0},                       'Z', 0,   { 0, 0}, 0,   0,   "kcbt"},
};
// The Backspace key's string in the terminfo database; it gives kKeyBackspace.
constexpr std::string_view kBackspaceName = "kbs";
// Alt+letter (ESC letter, either case) gives the letter key's scan code, the
// keyboard rows from kScanAltQ, kScanAltA and kScanAltZ; Alt+1..9 give
// kScanAltDigitOne and on, Alt+0 kScanAltDigitZero.
constexpr const char* kLetterRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
constexpr std::uint8_t kLetterRowStart[] = {kScanAltQ, kScanAltA, kScanAltZ};
// clang-format on

template <typename Match>
const KeyRow* find_key(Match match) {
  for (const KeyRow& row : kKeys) {
    if (match(row)) return &row;
  }
  return nullptr;
}

std::uint8_t alt_letter(std::uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') byte = static_cast<std::uint8_t>(byte - 'a' + 'A');
  for (std::size_t r = 0; r < 3; ++r) {
    const char* p = std::strchr(kLetterRows[r], byte);
    if (byte != 0 && p != nullptr) {
      return static_cast<std::uint8_t>(kLetterRowStart[r] + (p - kLetterRows[r]));
    }
  }
  return 0;
}

bool is_letter(std::uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}
bool is_digit(std::uint8_t b) {
  return b >= '0' && b <= '9';
}
// Bytes that a CSI or SS3 takes as parameters or intermediates, and that end
// it.
bool is_parameter(std::uint8_t b) {
  return b >= 0x20 && b <= 0x3F;
}
bool is_final(std::uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}
// Bytes that go on with a sequence begun (its parameters, final byte or
// string); any other byte ends it.
bool is_sequence_byte(std::uint8_t b) {
  return b >= 0x20 && b <= 0x7E;
}

// The modifier parameter of xterm's forms: 1 + (1 Shift, 2 Alt, 4 Ctrl).
Modifier modifier(int m) {
  switch (m) {
    case -1:  // left out
    case 1:
      return kPlain;
    case 2:
      return kShift;
    case 3:
      return kAlt;
    case 5:
      return kCtrl;
    default:
      return kNoCode;
  }
}

// Numeric parameters of a sequence: decimal fields split by ";", a left-out
// field as -1. False for anything else (private markers, sub-parameters,
// intermediate bytes), which names no key.
struct Params {
  std::array<int, 4> value{};
  std::size_t count = 0;
};

bool parse_params(const std::vector<std::uint8_t>& bytes, Params& params) {
  params = Params{};
  if (bytes.empty()) return true;
  int field = -1;
  for (std::uint8_t b : bytes) {
    if (is_digit(b)) {
      // Saturates well above any key number or screen size.
      field = field < 0 ? 0 : field;
      if (field < 100000) field = field * 10 + (b - '0');
    } else if (b == ';') {
      if (params.count + 1 >= params.value.size()) return false;
      params.value[params.count++] = field;
      field = -1;
    } else {
      return false;
    }
  }
  params.value[params.count++] = field;
  return true;
}

// The modifier of a key with its letter as final byte: none for the bare
// form, m for 1;m (the 1 may be left out), no PC code for anything else.
Modifier letter_modifier(const Params& p) {
  if (p.count == 0) return kPlain;
  if (p.count == 2 && (p.value[0] == 1 || p.value[0] < 0)) return modifier(p.value[1]);
  return kNoCode;
}

void push_key(std::uint8_t code, std::vector<std::uint8_t>& out) {
  if (code == 0) return;
  out.push_back(kKeyExtended);
  out.push_back(code);
}

// A key of the table with its modifier; the meta prefix adds Alt to a key
// that has no other modifier.
void push_table_key(const KeyRow* key, Modifier mod, bool meta, std::vector<std::uint8_t>& out) {
  if (meta) mod = (mod == kPlain || mod == kAlt) ? kAlt : kNoCode;
  if (key != nullptr && mod != kNoCode) push_key(key->code[static_cast<std::size_t>(mod)], out);
}

// A key string that has the form of a cursor report, CSI ... R.
bool looks_like_report(std::string_view bytes) {
  return bytes.size() >= 3 && bytes[1] == '[' && bytes.back() == 'R';
}

}  // namespace

void KeyDecoder::reset() {
  state_ = kGround;
  meta_ = false;
  held_.clear();
  utf8_decoder_.reset();
  spelled_size_ = 0;
  spelled_key_ = -1;
}

void KeyDecoder::feed(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  const bool after_cr = after_cr_;
  after_cr_ = false;
  dispatch(byte, out, after_cr);
}

void KeyDecoder::dispatch(std::uint8_t byte, std::vector<std::uint8_t>& out, bool after_cr) {
  switch (state_) {
    case kGround:
      ground(byte, out, after_cr);
      return;
    case kKeyString:
      key_string(byte, out);
      return;
    case kEscape:
      escape(byte, out);
      return;
    case kEscEscape:
      meta_escape(byte, out);
      return;
    case kCsi:
      csi(byte, out);
      return;
    case kCsiSkip:
      csi_skip(byte, out);
      return;
    case kLinuxF:
      linux_f(byte, out);
      return;
    case kSs3:
      ss3(byte, out);
      return;
    case kEscP:
      esc_p(byte, out);
      return;
    case kString:
      control_string(byte);
      return;
    case kStringEsc:
      control_string_esc(byte, out);
      return;
    case kUtf8:
      utf8(byte, out);
      return;
    default:
      reset();
      ground(byte, out);
      return;
  }
}

void KeyDecoder::ground(std::uint8_t byte, std::vector<std::uint8_t>& out, bool after_cr) {
  switch (byte) {
    case kEsc:
      start_escape();
      return;
    case '\r':
      after_cr_ = true;
      out.push_back(kKeyEnter);
      return;
    case '\n':
      if (!after_cr) out.push_back(kKeyEnter);  // CR LF together is one Enter
      return;
    case 127:
      out.push_back(kKeyBackspace);
      return;
    case 0:
      // Ctrl+@ sends NUL, which as a code would read as the start of a key
      // without a character; the PC gives it as 0, 3.
      push_key(kKeyCtrlC, out);
      return;
    default:
      break;
  }
  if (utf8_ && byte >= 0x80) {
    if (utf8_decoder_.feed(byte) == Utf8Decoder::Step::pending) {
      state_ = kUtf8;
    } else {
      out.push_back(kSubstitute);  // a byte that starts no character
    }
    return;
  }
  out.push_back(byte);
}

// An ESC between keys: matched against the terminal's key strings if it has
// any, else read by the table at once.
void KeyDecoder::start_escape() {
  if (terminal_keys_.empty() || table_only_) {
    state_ = kEscape;
    return;
  }
  state_ = kKeyString;
  spelled_[0] = kEsc;
  spelled_size_ = 1;
  spelled_key_ = -1;
}

// ESC and the bytes after it, while they can still be one of the terminal's
// key strings.
void KeyDecoder::key_string(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (byte == kEsc && spelled_size_ == 1) {
    meta_ = true;  // ESC ESC: the meta prefix, then perhaps a key string
    spelled_[spelled_size_++] = byte;
    return;
  }
  const int spelled_before = spelled_key_;
  if (spelled_size_ < spelled_.size()) {
    spelled_[spelled_size_++] = byte;
    bool longer = false;
    const int key = spelled_match(longer);
    if (key >= 0 || longer) {
      spelled_key_ = key;
      if (key >= 0 && !longer && !terminal_keys_[static_cast<std::size_t>(key)].open) {
        deliver_spelled_key(out);
        reset();
      }
      return;
    }
    --spelled_size_;
  }
  // No key string goes on with this byte. A key string spelled whole is the
  // key unless it is open and the byte continues the table's sequence.
  if (spelled_before >= 0 &&
      !(terminal_keys_[static_cast<std::size_t>(spelled_before)].open && is_sequence_byte(byte))) {
    interrupt(byte, out);
    return;
  }
  read_spelled_by_table(out);
  dispatch(byte, out);
}

// The key string the spelled bytes are exactly (-1: none); longer: some key
// string goes on past them.
int KeyDecoder::spelled_match(bool& longer) const {
  const std::size_t from = meta_ ? 1 : 0;
  const std::string_view spelled(reinterpret_cast<const char*>(spelled_.data()) + from,
                                 spelled_size_ - from);
  int exact = -1;
  longer = false;
  for (std::size_t i = 0; i < terminal_keys_.size(); ++i) {
    const std::string_view bytes = terminal_keys_[i].bytes;
    if (expect_report_ && looks_like_report(bytes)) continue;
    if (bytes.substr(0, spelled.size()) != spelled) continue;
    if (bytes.size() == spelled.size()) {
      exact = static_cast<int>(i);
    } else {
      longer = true;
    }
  }
  return exact;
}

void KeyDecoder::deliver_spelled_key(std::vector<std::uint8_t>& out) const {
  const TerminalKey& key = terminal_keys_[static_cast<std::size_t>(spelled_key_)];
  const KeyStringCodes& codes = meta_ ? key.alt : key.plain;
  out.insert(out.end(), codes.code.begin(), codes.code.begin() + codes.count);
}

// The spelled bytes are no key string: the table reads them as if the
// terminal had none.
void KeyDecoder::read_spelled_by_table(std::vector<std::uint8_t>& out) {
  const std::array<std::uint8_t, kMaxKeyString + 1> bytes = spelled_;
  const std::size_t size = spelled_size_;
  reset();
  table_only_ = true;
  for (std::size_t i = 0; i < size; ++i) dispatch(bytes[i], out);
  table_only_ = false;
}

// After one ESC.
void KeyDecoder::escape(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  meta_ = false;
  held_.clear();
  switch (byte) {
    case '[':
      state_ = kCsi;
      return;
    case 'O':
      state_ = kSs3;
      return;
    case 'P':
      state_ = kEscP;
      return;
    case ']':
      state_ = kString;
      return;
    case kEsc:
      state_ = kEscEscape;
      return;
    default:
      break;
  }
  if (is_letter(byte)) {
    reset();
    push_key(alt_letter(byte), out);
  } else if (is_digit(byte)) {
    reset();
    push_key(
        byte == '0' ? kScanAltDigitZero : static_cast<std::uint8_t>(kScanAltDigitOne + byte - '1'),
        out);
  } else {
    interrupt(byte, out);
  }
}

// After ESC ESC: the meta prefix before a CSI or SS3, or else the first ESC
// was a key of its own and the second starts afresh.
void KeyDecoder::meta_escape(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (byte == '[' || byte == 'O') {
    meta_ = true;
    state_ = byte == '[' ? kCsi : kSs3;
    held_.clear();
    return;
  }
  out.push_back(kKeyEscape);
  reset();
  start_escape();
  dispatch(byte, out);
}

void KeyDecoder::csi(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (held_.empty() && byte == '[') {
    state_ = kLinuxF;
  } else if (byte == '$' && !held_.empty() && std::all_of(held_.begin(), held_.end(), is_digit)) {
    finish_csi(byte, out);  // rxvt's CSI n$
  } else if (is_parameter(byte)) {
    parameter(byte);
  } else if (is_final(byte)) {
    finish_csi(byte, out);
  } else {
    interrupt(byte, out);
  }
}

void KeyDecoder::csi_skip(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (is_final(byte)) {
    reset();
  } else if (!is_parameter(byte)) {
    interrupt(byte, out);
  }
}

void KeyDecoder::linux_f(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (!is_sequence_byte(byte)) {
    interrupt(byte, out);
    return;
  }
  const bool meta = meta_;
  reset();
  push_table_key(find_key([&](const KeyRow& r) { return r.linux_f == byte; }), kPlain, meta, out);
}

void KeyDecoder::ss3(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (is_parameter(byte)) {
    parameter(byte);
  } else if (is_final(byte)) {
    finish_ss3(byte, out);
  } else {
    interrupt(byte, out);
  }
}

void KeyDecoder::esc_p(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (is_sequence_byte(byte)) {
    state_ = kString;
  } else {
    interrupt(byte, out);
  }
}

void KeyDecoder::control_string(std::uint8_t byte) {
  if (byte == kBel || byte == kCan || byte == kSub) {
    reset();
  } else if (byte == kEsc) {
    state_ = kStringEsc;
  }
}

// ESC \ ends the string; ESC with anything else ends it too and starts a new
// sequence.
void KeyDecoder::control_string_esc(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  reset();
  if (byte == '\\') return;
  start_escape();
  dispatch(byte, out);
}

void KeyDecoder::utf8(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  switch (utf8_decoder_.feed(byte)) {
    case Utf8Decoder::Step::pending:
      return;
    case Utf8Decoder::Step::character: {
      const std::uint32_t c = utf8_decoder_.value();
      reset();
      out.push_back(c <= 0xFF ? static_cast<std::uint8_t>(c) : kSubstitute);
      return;
    }
    default:
      // Cut short: one substitute for the unfinished character, then the
      // byte as a key of its own.
      interrupt(byte, out);
      return;
  }
}

// A byte that cannot continue the sequence ends it as the pause would, and
// is then read as a key of its own.
void KeyDecoder::interrupt(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  unfinished(out);
  reset();
  ground(byte, out);
}

// What the start of a sequence gives when nothing continues it.
void KeyDecoder::unfinished(std::vector<std::uint8_t>& out) {
  switch (state_) {
    case kKeyString:
      if (spelled_key_ >= 0) {
        deliver_spelled_key(out);
      } else {
        read_spelled_by_table(out);
        unfinished(out);
      }
      break;
    case kEscape:
      out.push_back(kKeyEscape);
      break;
    case kEscEscape:
      out.push_back(kKeyEscape);
      out.push_back(kKeyEscape);
      break;
    case kSs3:
      if (held_.empty()) {
        // Nothing of an SS3 followed: it was Alt+O.
        if (meta_) out.push_back(kKeyEscape);
        push_key(alt_letter('O'), out);
      }
      break;
    case kEscP:
      push_key(alt_letter('P'), out);
      break;
    case kUtf8:
      out.push_back(kSubstitute);  // a character cut short
      break;
    default:
      break;  // an unfinished sequence or character is dropped
  }
}

void KeyDecoder::parameter(std::uint8_t byte) {
  if (held_.size() >= kMaxHeld) {
    held_.clear();
    state_ = kCsiSkip;
    return;
  }
  held_.push_back(byte);
}

void KeyDecoder::finish_csi(std::uint8_t final_byte, std::vector<std::uint8_t>& out) {
  Params p;
  const bool numeric = parse_params(held_, p);
  const bool meta = meta_;
  reset();
  if (!numeric) return;

  if (final_byte == 'R' && expect_report_ && !meta && p.count == 2) {
    report_ = CursorReport{p.value[0] < 0 ? 1 : p.value[0], p.value[1] < 0 ? 1 : p.value[1]};
    expect_report_ = false;
    return;
  }

  if (final_byte == '~' || final_byte == '$' || final_byte == '^') {
    // Keys by number: CSI n~, CSI n;m~, rxvt's CSI n$ (Shift), CSI n^ (Ctrl).
    if (p.count == 0 || p.count > 2 || p.value[0] <= 0) return;
    const int n = p.value[0];
    Modifier mod = kNoCode;
    if (p.count == 1) {
      mod = final_byte == '$' ? kShift : final_byte == '^' ? kCtrl : kPlain;
    } else if (final_byte == '~') {
      mod = modifier(p.value[1]);
    }
    push_table_key(find_key([n](const KeyRow& r) { return r.number[0] == n || r.number[1] == n; }),
                   mod, meta, out);
  } else if (final_byte >= 'a' && final_byte <= 'z') {
    // rxvt's Shift+arrow.
    push_table_key(find_key([&](const KeyRow& r) { return r.rxvt == final_byte; }),
                   p.count == 0 ? kShift : kNoCode, meta, out);
  } else {
    push_table_key(find_key([&](const KeyRow& r) { return r.csi == final_byte; }),
                   letter_modifier(p), meta, out);
  }
}

void KeyDecoder::finish_ss3(std::uint8_t final_byte, std::vector<std::uint8_t>& out) {
  Params p;
  const bool numeric = parse_params(held_, p);
  const bool meta = meta_;
  reset();
  if (!numeric) return;

  if (final_byte >= 'a' && final_byte <= 'z') {
    // rxvt's Ctrl+arrow.
    push_table_key(find_key([&](const KeyRow& r) { return r.rxvt == final_byte; }),
                   p.count == 0 ? kCtrl : kNoCode, meta, out);
  } else {
    // Also the older SS3 m X.
    push_table_key(find_key([&](const KeyRow& r) { return r.ss3 == final_byte; }),
                   p.count == 1 ? modifier(p.value[0]) : letter_modifier(p), meta, out);
  }
}

bool KeyDecoder::pending() const {
  return state_ != kGround;
}

void KeyDecoder::expire(std::vector<std::uint8_t>& out) {
  unfinished(out);
  reset();
  after_cr_ = false;
}

std::optional<CursorReport> KeyDecoder::take_cursor_report() {
  std::optional<CursorReport> report = report_;
  report_.reset();
  return report;
}

void KeyDecoder::use_terminal_keys(const std::vector<KeyString>& keys) {
  terminal_keys_.clear();
  std::vector<std::string_view> names;
  for (const KeyString& given : keys) {
    const std::string& bytes = given.bytes;
    const bool taken_form = bytes.size() >= 2 && bytes.size() <= kMaxKeyString &&
                            bytes[0] == static_cast<char>(kEsc) &&
                            bytes.find(static_cast<char>(kEsc), 1) == std::string::npos;
    if (!taken_form) continue;
    if (std::find(names.begin(), names.end(), given.name) != names.end()) continue;
    if (std::any_of(terminal_keys_.begin(), terminal_keys_.end(),
                    [&](const TerminalKey& k) { return k.bytes == bytes; })) {
      continue;
    }
    TerminalKey key;
    key.bytes = bytes;
    if (given.name == kBackspaceName) {
      key.plain = KeyStringCodes{1, {kKeyBackspace, 0}};
    } else {
      const KeyRow* row = find_key([&](const KeyRow& r) { return given.name == r.terminfo; });
      if (row == nullptr) continue;
      key.plain = KeyStringCodes{2, {kKeyExtended, row->code[kPlain]}};
      if (row->code[kAlt] != 0) key.alt = KeyStringCodes{2, {kKeyExtended, row->code[kAlt]}};
    }
    // Open: the table, given these bytes, still waits for more.
    KeyDecoder table(utf8_);
    std::vector<std::uint8_t> ignored;
    for (const char c : bytes) table.feed(static_cast<std::uint8_t>(c), ignored);
    key.open = table.pending();
    names.push_back(given.name);
    terminal_keys_.push_back(std::move(key));
  }
  // Bytes already held are matched against the new strings from here on.
  if (state_ == kKeyString) {
    bool longer = false;
    spelled_key_ = spelled_match(longer);
  }
}

}  // namespace tavrel::console
