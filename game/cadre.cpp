// The program frame: welcome screen, the place of the games, shut-down.
#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include "jeu.hpp"

namespace quorvane {

void SAUTER_LIGNES() {
  for (int i = 1; i <= 3; ++i) console::end_line();
}

void run_program() {
  tavrel::INITIALISER();

  console::write_text("Bonjour et bienvenue au jeu \" Quorvane\".");
  console::end_line();
  console::write_text("Le but du jeu est de trouver un chiffre entre ");
  console::write_int(BORNE_MIN);
  console::write_text(" et ");
  console::write_int(BORNE_MAX);
  console::write_char('.');
  console::end_line();
  console::write_text("Pour cela vous avez ");
  console::write_int(MAX_TENTATIVES);
  console::write_text(" tentatives.");
  console::end_line();
  console::write_text("Bonne chance !!!");
  console::end_line();

  // Its line end leaves one empty line; three more follow before the first
  // prompt.
  tavrel::FINIR_LIGNE();
  SAUTER_LIGNES();

  play_games();

  SAUTER_LIGNES();
  SAUTER_LIGNES();
  tavrel::RESTAURER();
}

}  // namespace quorvane
