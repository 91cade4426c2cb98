#include "game/game.hpp"

#include <string_view>

#include "game/guess_number.hpp"

namespace game {

std::int32_t ANSWER = 0;
std::int32_t GUESS = 0;
std::int32_t CNT = 0;
std::int32_t ERROR = 0;
char GAME = 0;
std::string UI;

namespace {

SecretDraw secret;

void check(const console::Console& console) {
  if (console.error()) throw console::Failure("console error");
}

void write(console::Console& console, std::string_view text) {
  console.write(text);
  check(console);
}

void end_line(console::Console& console) {
  console.end_line();
  check(console);
}

void write_line(console::Console& console, std::string_view text) {
  write(console, text);
  end_line(console);
}

char read_char(console::Console& console) {
  const char c = console.read_char();
  check(console);
  return c;
}

bool is_one_of(char c, std::string_view keys) {
  return keys.find(c) != std::string_view::npos;
}

}  // namespace

void play(console::Console& console, TickSource tick) {
  for (;;) {
    CNT = 0;
    do {
      console.clear_window();
      write_line(console, "Please Select A Game: ");
      end_line(console);
      write_line(console, "A) 10");
      write_line(console, "B) 100");
      write_line(console, "C) 1000");
      end_line(console);
      write(console, "Enter Selection: ");
      GAME = read_char(console);
    } while (!is_one_of(GAME, "AaBbCc"));

    console.clear_window();
    secret.set_seed(tick());
    if (GAME == 'A' || GAME == 'a') {
      ANSWER = secret.draw(10) + 1;
      write_line(console, "Game 1 - 10");
    } else if (GAME == 'B' || GAME == 'b') {
      ANSWER = secret.draw(100) + 1;
      write_line(console, "Game 1 - 100");
    } else {
      ANSWER = secret.draw(1000) + 1;
      write_line(console, "Game 1 - 1000");
    }

    do {
      end_line(console);
      write(console, "Enter A Guess: ");
      UI = console.read_line();
      check(console);
      const Conversion result = convert_guess(UI);
      GUESS = result.value;
      ERROR = result.code;
      if (ERROR != 0) {
        write_line(console, "Incorrect Input - Please Try Again");
        continue;
      }
      CNT = count_up(CNT);
      if (GUESS < ANSWER) {
        write_line(console, "Too Low!");
      } else if (GUESS > ANSWER) {
        write_line(console, "Too High!");
      } else {
        write(console, "You Guessed My Number In ");
        console.write_number(CNT);
        check(console);
        write_line(console, " Guesses!");
      }
    } while (ERROR != 0 || GUESS != ANSWER);

    end_line(console);
    do {
      write(console, "Play Again Y/N: ");
      GAME = read_char(console);
    } while (!is_one_of(GAME, "YyNn"));
    if (GAME == 'N' || GAME == 'n') return;
  }
}

}  // namespace game
