/* The least a terminal guessing game must do, as the yardstick for guess's figures: the same
 * terminal mode, a clear, the same texts with CR LF, keys echoed byte for byte, one write(2)
 * per text, line end, number or echo, one blocking read(2) per key or burst. Nothing more:
 * no cursor bookkeeping, no wrap rule, no key sequences, no signal handlers, decimal guesses
 * only.
 *
 * guess_baseline [secret]...: the secret of the first game, the second, and so on, so that a
 * driver can replay the keys another program was played with; past them, one from the
 * clock. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { max_line = 254 };

static struct termios found;

static void restore(void) {
  tcsetattr(STDIN_FILENO, TCSADRAIN, &found);
}

static void fail(void) {
  restore();
  _exit(217);
}

static void out(const char* s, size_t n) {
  while (n > 0) {
    const ssize_t w = write(STDOUT_FILENO, s, n);
    if (w > 0) {
      s += w;
      n -= (size_t)w;
    } else if (w < 0 && errno != EINTR) {
      fail();
    }
  }
}

static void text(const char* s) {
  out(s, strlen(s));
}
static void end_line(void) {
  out("\r\n", 2);
}
static void line(const char* s) {
  text(s);
  end_line();
}
static void clear_window(void) {
  out("\x1b[H\x1b[2J", 7);
}
static void number(int n) {
  char digits[16];
  out(digits, (size_t)snprintf(digits, sizeof digits, "%d", n));
}

static unsigned char in[64];
static size_t in_len, in_next;

static int next_byte(void) {
  if (in_next == in_len) {
    ssize_t n;
    do n = read(STDIN_FILENO, in, sizeof in);
    while (n < 0 && errno == EINTR);
    if (n <= 0) fail();
    in_len = (size_t)n;
    in_next = 0;
  }
  return in[in_next++];
}

/* Up to CR or LF; Backspace (BS or DEL) at the end erases; other control bytes are dropped. */
static size_t read_line(char* s) {
  size_t len = 0;
  for (;;) {
    const int c = next_byte();
    if (c == '\r' || c == '\n') {
      end_line();
      s[len] = '\0';
      return len;
    }
    if (c == 8 || c == 127) {
      if (len > 0) {
        --len;
        out("\b \b", 3);
      }
    } else if (c >= 32 && len < max_line) {
      s[len] = (char)c;
      out(&s[len], 1);
      ++len;
    }
  }
}

static char read_char(void) {
  char s[max_line + 1];
  return read_line(s) == 0 ? '\r' : s[0];
}

/* Optional sign, then decimal digits within 32 bits. */
static int convert(const char* s, long* value) {
  const int negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  if (*s == '\0') return 0;
  long v = 0;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return 0;
    v = v * 10 + (*s - '0');
    if (v > 2147483648L) return 0;
  }
  if (!negative && v > 2147483647L) return 0;
  *value = negative ? -v : v;
  return 1;
}

static int one_of(char c, const char* keys) {
  return c != '\0' && strchr(keys, c) != NULL;
}

int main(int argc, char** argv) {
  if (tcgetattr(STDIN_FILENO, &found) != 0) return 1;
  struct termios game = found;
  game.c_iflag &= ~(tcflag_t)(ICRNL | INLCR | IGNCR | IXON);
  game.c_oflag &= ~(tcflag_t)OPOST;
  game.c_lflag &= ~(tcflag_t)(ICANON | ECHO | IEXTEN);
  game.c_cc[VMIN] = 1;
  game.c_cc[VTIME] = 0;
  game.c_cc[VSUSP] = _POSIX_VDISABLE;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &game);

  for (int game_number = 1;; ++game_number) {
    char choice;
    do {
      clear_window();
      line("Please Select A Game: ");
      end_line();
      line("A) 10");
      line("B) 100");
      line("C) 1000");
      end_line();
      text("Enter Selection: ");
      choice = read_char();
    } while (!one_of(choice, "AaBbCc"));

    clear_window();
    const long n = choice == 'A' || choice == 'a'   ? 10
                   : choice == 'B' || choice == 'b' ? 100
                                                    : 1000;
    struct timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long answer =
        game_number < argc ? atol(argv[game_number]) : now.tv_nsec / 1000000 % n + 1;
    line(n == 10 ? "Game 1 - 10" : n == 100 ? "Game 1 - 100" : "Game 1 - 1000");

    int count = 0;
    long guess = 0;
    do {
      char ui[max_line + 1];
      end_line();
      text("Enter A Guess: ");
      read_line(ui);
      if (!convert(ui, &guess)) {
        line("Incorrect Input - Please Try Again");
        guess = answer + 1;
        continue;
      }
      ++count;
      if (guess < answer) {
        line("Too Low!");
      } else if (guess > answer) {
        line("Too High!");
      } else {
        text("You Guessed My Number In ");
        number(count);
        line(" Guesses!");
      }
    } while (guess != answer);

    end_line();
    do {
      text("Play Again Y/N: ");
      choice = read_char();
    } while (!one_of(choice, "YyNn"));
    if (choice == 'N' || choice == 'n') break;
  }
  restore();
  return 0;
}
