// The guessing game: one game, the replay question and the loop of games.
#include "jeu.hpp"

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include "hasard.hpp"

namespace quorvane {

std::int16_t CHIFFRE_SECRET = 0;
std::int16_t PROPOSITION = 0;
std::int16_t DIFFERENCE = 0;
std::int16_t NB_RATES = 0;
std::int16_t BORNE_BASSE = BORNE_MIN;
std::int16_t BORNE_HAUTE = BORNE_MAX;
std::int16_t REJOUER = 0;

namespace {

// Reads a number from min to max and keeps it as a 16-bit value. The
// callers' bounds keep every accepted number within 16 bits.
std::int16_t read_number(std::int32_t min, std::int32_t max) {
  return static_cast<std::int16_t>(tavrel::STR2INT(tavrel::CONTROLER_SAISIE(min, max)));
}

void write_prompt() {
  tavrel::console::write_text("Veuillez saisir un chiffre entre : ");
  tavrel::console::write_int(BORNE_BASSE);
  tavrel::console::write_text(" et ");
  tavrel::console::write_int(BORNE_HAUTE);
  tavrel::console::write_text(" Merci");
  tavrel::console::end_line();
}

// A wrong guess: three empty lines, then the hint without a line end, so
// that the next prompt (or the loss message) continues its line. The range
// shown narrows to the guess only when the guess lies inside it.
void give_hint() {
  SAUTER_LIGNES();
  tavrel::console::write_text("VOUS ETES");
  if (DIFFERENCE > 0) {
    tavrel::console::write_text(" AU DESSUS ");
    if (BORNE_HAUTE > PROPOSITION) BORNE_HAUTE = PROPOSITION;
  } else {
    tavrel::console::write_text(" EN DESSOUS ");
    if (BORNE_BASSE < PROPOSITION) BORNE_BASSE = PROPOSITION;
  }
  ++NB_RATES;
}

}  // namespace

std::int16_t ECART(std::int16_t proposition, std::int16_t secret) {
  const std::int32_t wide = std::int32_t{proposition} - std::int32_t{secret};
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(wide)));
}

void JOUER_PARTIE() {
  reseed();
  CHIFFRE_SECRET = draw(BORNE_MAX);
  NB_RATES = 0;
  BORNE_BASSE = BORNE_MIN;
  BORNE_HAUTE = BORNE_MAX;

  do {
    write_prompt();
    PROPOSITION = read_number(BORNE_MIN, BORNE_MAX);
    DIFFERENCE = ECART(PROPOSITION, CHIFFRE_SECRET);
    if (DIFFERENCE != 0) give_hint();
  } while (NB_RATES != MAX_TENTATIVES && DIFFERENCE != 0);

  if (DIFFERENCE == 0) {
    tavrel::console::write_text("Bravo QUORVANE !!! vous avez trouv\xE9 le chiffre : ");
    tavrel::console::write_int(CHIFFRE_SECRET);
    tavrel::console::write_text(" en ");
    tavrel::console::write_int(NB_RATES + 1);
    tavrel::console::write_text(" tentatives.");
  } else {
    tavrel::console::write_text("Dommage ! Le chiffre \xE0 trouv\xE9 \xE9tait : ");
    tavrel::console::write_int(CHIFFRE_SECRET);
  }
  tavrel::console::end_line();
}

std::int16_t DEMANDER_REJOUER() {
  SAUTER_LIGNES();
  tavrel::console::write_text(
      "Voulez recommencer pour un autre chiffre ??? [ 0 -> NON ;  1 -> OUI ]");
  tavrel::console::end_line();
  REJOUER = read_number(0, 1);
  return REJOUER;
}

void play_games() {
  do {
    JOUER_PARTIE();
  } while (DEMANDER_REJOUER() != 0);
}

}  // namespace quorvane
