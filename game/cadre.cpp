// The program frame: welcome screen, the place of the games, shut-down.
#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include "jeu.hpp"

namespace quorvane {

void SAUTER_LIGNES() {
  for (int i = 1; i <= 3; ++i) tavrel::console::end_line();
}

void run_program() {
  tavrel::INITIALISER();

  tavrel::console::write_text("Bonjour et bienvenue au jeu \" Quorvane\".");
  tavrel::console::end_line();
  tavrel::console::write_text("Le but du jeu est de trouver un chiffre entre ");
  tavrel::console::write_int(BORNE_MIN);
  tavrel::console::write_text(" et ");
  tavrel::console::write_int(BORNE_MAX);
  tavrel::console::write_char('.');
  tavrel::console::end_line();
  tavrel::console::write_text("Pour cela vous avez ");
  tavrel::console::write_int(MAX_TENTATIVES);
  tavrel::console::write_text(" tentatives.");
  tavrel::console::end_line();
  tavrel::console::write_text("Bonne chance !!!");
  tavrel::console::end_line();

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
