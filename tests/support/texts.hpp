// The screen texts and key bytes that many suites share: what the game and
// the menu write, as the screen's rows show them (these texts are ASCII, the
// same in Latin-1 and UTF-8), and the bytes a terminal sends for the keys
// the tests type (xterm's, which the pty's TERM names). The key decoder's
// own tests spell their bytes out, as the bytes are what they test.
#pragma once

#include <string>

namespace test_support {

// The game: the last line of its welcome, its prompt for a guess and the
// question after a game.
inline const std::string kWelcomeEnd = "Bonne chance !!!";
inline const std::string kGuessPromptStart = "Veuillez saisir un chiffre entre : ";
inline std::string guess_prompt(int low, int high) {
  return kGuessPromptStart + std::to_string(low) + " et " + std::to_string(high) + " Merci";
}
inline const std::string kFirstGuessPrompt = guess_prompt(0, 1000);
// Ten guesses of 1000 lose a game, whatever the secret; fewer leave it on.
inline std::string guesses_of_1000(int count = 10) {
  std::string keys;
  for (int i = 0; i < count; ++i) keys += "1000\r";
  return keys;
}
inline const std::string kQuestionStart = "Voulez recommencer";
inline const std::string kQuestion =
    kQuestionStart + " pour un autre chiffre ??? [ 0 -> NON ;  1 -> OUI ]";

// The menu's prompt, with the blank its echo follows; a row shows it
// without that blank until a choice is echoed.
inline const std::string kMenuPrompt = " Votre choix : ";
inline const std::string kMenuPromptShown = " Votre choix :";

// The bytes of the keys the tests type.
namespace keys {
inline const std::string kEnter = "\r", kEscape = "\x1b", kCtrlC = "\x03", kBackspace = "\x7f";
inline const std::string kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C", kLeft = "\x1b[D";
inline const std::string kHome = "\x1b[H", kEnd = "\x1b[F";
inline const std::string kPageUp = "\x1b[5~", kPageDown = "\x1b[6~";
}  // namespace keys

}  // namespace test_support
