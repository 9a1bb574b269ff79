// quorvane: the number-guessing game and its program frame.
//
// The frame shows the welcome screen, runs the loop of games and gives the
// screen back; a game draws a secret number from 0 to 999 and allows ten
// guesses, each answered with a hint above or below. All texts are
// single-byte Latin-1, written white on cyan through the console layer.
#pragma once

#include <cstdint>

namespace quorvane {

// Lowest and highest number the player may enter as a guess; the secret
// number is drawn below BORNE_MAX.
inline constexpr std::int16_t BORNE_MIN = 0;
inline constexpr std::int16_t BORNE_MAX = 1000;
// Guesses allowed in one game.
inline constexpr std::int16_t MAX_TENTATIVES = 10;

// The game's values, held for the whole run.
extern std::int16_t CHIFFRE_SECRET;  // secret number of the current game, 0..999
extern std::int16_t PROPOSITION;     // the player's last guess, 0..1000
extern std::int16_t DIFFERENCE;      // last guess minus secret; 0 means found
extern std::int16_t NB_RATES;        // wrong guesses so far in this game, 0..10
extern std::int16_t BORNE_BASSE;     // lower number shown in the prompt
extern std::int16_t BORNE_HAUTE;     // upper number shown in the prompt
extern std::int16_t REJOUER;         // replay answer: 1 play again, 0 stop

// Three line ends in a row.
void SAUTER_LIGNES();

// Guess minus secret, computed in 32 bits; the low 16 bits come back.
std::int16_t ECART(std::int16_t proposition, std::int16_t secret);

// One game, from the reseeding of the generator to the result message; ends
// with the cursor at the start of the line under that message.
void JOUER_PARTIE();

// The replay question; returns the answer, 0 or 1, also kept in REJOUER.
std::int16_t DEMANDER_REJOUER();

// Games one after another, each followed by the replay question, until the
// answer is 0. Ends with the cursor on the line under that answer.
void play_games();

// Everything between the console's start and its stop: the white-on-cyan
// welcome screen and its wait for Enter, the games, six line ends and the
// screen cleared in white on black.
void run_program();

}  // namespace quorvane
