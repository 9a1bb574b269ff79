// Takes the README's picture: runs the real quorvane on the test harness's
// pseudo-terminal, plays one game by halving the range on each hint, and
// draws the terminal emulator's screen cells, with their colours, into a PNG.
//
//   screenshot QUORVANE FONT.ttf OUT.png
//
// The glyphs come from a TrueType font through FreeType; the PNG is written
// here, its pixel data deflated by zlib.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/session.hpp"

namespace {

using namespace std::chrono_literals;

// Plays one game through a pseudo-terminal session, then turns the emulator's screen into a PNG.
// main starts the session, play steers it to a win by reading the raw output, draw paints each
// cell into an Image, and write_png packs the pixels through chunk. The order matters: the picture
// is taken while the replay question is still open, because the game's shut-down clears the
// screen. Cells and cursor count from 1, pixels from 0.
struct Rgb {
  std::uint8_t r, g, b;
};

// The PC text palette, as a VGA card shows it.
constexpr std::array<Rgb, 16> kPalette{{{0x00, 0x00, 0x00},
                                        {0x00, 0x00, 0xAA},
                                        {0x00, 0xAA, 0x00},
                                        {0x00, 0xAA, 0xAA},
                                        {0xAA, 0x00, 0x00},
                                        {0xAA, 0x00, 0xAA},
                                        {0xAA, 0x55, 0x00},
                                        {0xAA, 0xAA, 0xAA},
                                        {0x55, 0x55, 0x55},
                                        {0x55, 0x55, 0xFF},
                                        {0x55, 0xFF, 0x55},
                                        {0x55, 0xFF, 0xFF},
                                        {0xFF, 0x55, 0x55},
                                        {0xFF, 0x55, 0xFF},
                                        {0xFF, 0xFF, 0x55},
                                        {0xFF, 0xFF, 0xFF}}};

// A negative pc selects the fallback, an index into the same palette; other values wrap into it,
// so 17 gives entry 1.
Rgb colour(int pc, int fallback) {
  return kPalette[static_cast<std::size_t>(pc < 0 ? fallback : pc % 16)];
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Reads output until test(raw output) holds, or the time is up.
template <typename Test>
bool read_until(test_support::Session& s, Test test, std::chrono::milliseconds timeout = 5s) {
  // The test runs before the clock is checked, so output that already satisfies it succeeds even
  // with no time left.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!test(s.raw())) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    s.settle(10ms, 100ms);
  }
  return true;
}

// Plays one game to its win: each guess halves the range the hints leave.
bool play(test_support::Session& s) {
  if (!s.wait_for_text("Bonne chance !!!")) return false;
  s.type("\r");
  int low = 0;
  int high = 999;
  // The raw output keeps earlier prompts, so guess number n waits for the n-th prompt; looking for
  // just one would let later guesses go out too early.
  for (std::size_t guess_no = 1; guess_no <= 10; ++guess_no) {
    if (!read_until(
            s, [&](std::string_view raw) { return count(raw, "Veuillez saisir") >= guess_no; }))
      return false;
    const int guess = (low + high) / 2;
    // Both counts are taken before typing, so that the hint for this guess can be told from the
    // older ones still in the raw output.
    const std::size_t above = count(s.raw(), " AU DESSUS ");
    const std::size_t below = count(s.raw(), " EN DESSOUS ");
    s.type(std::to_string(guess) + "\r");
    bool won = false;
    // The lambda sets won by reference, and its last run decides: either the win message came, or
    // the total of hints grew by one.
    if (!read_until(s, [&](std::string_view raw) {
          won = raw.find("Bravo") != std::string_view::npos;
          return won || count(raw, " AU DESSUS ") + count(raw, " EN DESSOUS ") > above + below;
        }))
      return false;
    if (won) return s.wait_for_text("Voulez recommencer");
    // " AU DESSUS " means the guess was above the secret, so the guess and everything over it drop
    // out.
    if (count(s.raw(), " AU DESSUS ") > above) {
      high = guess - 1;
    } else {
      low = guess + 1;
    }
  }
  return false;
}

struct Image {
  int width = 0;
  int height = 0;
  // Three bytes per pixel, rows from the top with no padding; the size must be width * height * 3
  // before put is called.
  std::vector<std::uint8_t> rgb;
  void fill(int x0, int y0, int w, int h, Rgb c) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) put(x, y, c, 255);
  }
  // Blends c over the pixel with coverage alpha (0..255).
  void put(int x, int y, Rgb c, int alpha) {
    // Glyph bitmaps may reach beyond their cell, and at the picture's edge beyond the buffer; such
    // pixels are dropped.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    auto* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)) *
                   3];
    // Alpha 255 gives the new colour and 0 keeps the old one; 170 over 0 at alpha 128 gives 170 *
    // 128 / 255 = 85.
    const auto mix = [alpha](std::uint8_t under, std::uint8_t over) {
      return static_cast<std::uint8_t>((over * alpha + under * (255 - alpha)) / 255);
    };
    p[0] = mix(p[0], c.r);
    p[1] = mix(p[1], c.g);
    p[2] = mix(p[2], c.b);
  }
};

void chunk(std::ofstream& out, const char* type, const std::vector<std::uint8_t>& data) {
  // PNG stores its integers with the high byte first, whatever the machine's own order.
  const auto be32 = [&out](std::uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
    out.write(b, 4);
  };
  be32(static_cast<std::uint32_t>(data.size()));
  out.write(type, 4);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  be32(static_cast<std::uint32_t>(crc));
}

bool write_png(const Image& image, const char* path) {
  std::vector<std::uint8_t> raw;
  const auto row_bytes = static_cast<std::size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    // PNG expects a filter byte ahead of every row, so each row takes row_bytes + 1 bytes before
    // compression.
    raw.push_back(0);  // no filter
    const auto* row = &image.rgb[static_cast<std::size_t>(y) * row_bytes];
    raw.insert(raw.end(), row, row + row_bytes);
  }
  // packed_size goes into compress2 as the buffer's capacity and comes out as the length used,
  // hence the resize before the data is written.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    return false;
  packed.resize(packed_size);

  std::ofstream out(path, std::ios::binary);
  out.write("\x89PNG\r\n\x1a\n", 8);
  std::vector<std::uint8_t> header;
  for (const int v : {image.width, image.height})
    for (int shift = 24; shift >= 0; shift -= 8)
      header.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> shift));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return static_cast<bool>(out);
}

bool draw(const test_support::Session& s, const char* font_path, const char* out_path) {
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0) return false;
  if (FT_New_Face(library, font_path, 0, &face) != 0) {
    std::fprintf(stderr, "screenshot: cannot load the font %s\n", font_path);
    return false;
  }
  FT_Set_Pixel_Sizes(face, 0, 16);
  if (FT_Load_Char(face, 'M', FT_LOAD_DEFAULT) != 0) return false;
  // FreeType's metrics are in 1/64 pixel, so the shift gives whole pixels. The advance of "M"
  // serves as the width of every cell, which suits a monospaced font.
  const int cell_w = static_cast<int>(face->glyph->advance.x >> 6);
  const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  // The descender is negative below the baseline, so subtracting it adds height: ascent 15 and
  // descender -4 give 15 + 4 + 1 = 20.
  const int cell_h = ascent - static_cast<int>(face->size->metrics.descender >> 6) + 1;

  const test_support::Size size = s.size();
  Image image;
  image.width = size.columns * cell_w;
  image.height = size.rows * cell_h;
  image.rgb.assign(
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3, 0);
  const test_support::Cursor cursor = s.cursor();
  for (int row = 1; row <= size.rows; ++row) {
    for (int column = 1; column <= size.columns; ++column) {
      const test_support::ShownCell cell = s.cell(column, row);
      const int x0 = (column - 1) * cell_w;
      const int y0 = (row - 1) * cell_h;
      const Rgb fg = colour(cell.fg, 7);
      // The background comes first, then the cursor, then the glyph over both. A later cell's
      // background covers whatever an earlier glyph spilled into it.
      image.fill(x0, y0, cell_w, cell_h, colour(cell.bg, 0));
      if (column == cursor.column && row == cursor.row)
        image.fill(x0, y0 + cell_h - 3, cell_w, 2, fg);  // an underline cursor
      // A blank, or a character that fails to load, keeps the background and cursor already
      // painted.
      if (cell.ch == U' ' || FT_Load_Char(face, cell.ch, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot g = face->glyph;
      // The bitmap holds coverage values, used as alpha. bitmap_top counts upwards from the
      // baseline at y0 + ascent, so it is subtracted; rows are pitch bytes apart, which may differ
      // from the width.
      for (unsigned y = 0; y < g->bitmap.rows; ++y)
        for (unsigned x = 0; x < g->bitmap.width; ++x)
          image.put(x0 + g->bitmap_left + static_cast<int>(x),
                    y0 + ascent - g->bitmap_top + static_cast<int>(y), fg,
                    g->bitmap.buffer[static_cast<int>(y) * g->bitmap.pitch + static_cast<int>(x)]);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return write_png(image, out_path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: screenshot QUORVANE FONT.ttf OUT.png\n");
    return 64;
  }
  test_support::Session s = test_support::Session::program(argv[1], {}, {80, 25});
  if (!play(s)) {
    std::fprintf(stderr, "screenshot: the game did not go as expected; screen:\n%s\n",
                 s.screen_text().c_str());
    return 1;
  }
  s.settle();
  // Drawn before the "0" is typed, since that answer ends the game and its screen.
  if (!draw(s, argv[2], argv[3])) return 1;
  s.type("0\r");
  const test_support::Exit end = s.wait_exit();
  // The PNG is already written here, so a bad exit gives status 1 but leaves the picture in place.
  if (!end.exited || end.status != 0) {
    std::fprintf(stderr, "screenshot: quorvane did not end normally\n");
    return 1;
  }
  std::printf("%s\n", argv[3]);
  return 0;
}
