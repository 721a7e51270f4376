/* Native Argon2id (libargon2) timing on the same inputs as the interface benchmark.
 * Usage: argon2_native <password> <salt> <t> <m KiB> <p> <runs>
 * Prints the tag in hex, then one line per run with the time in ms. */
#include <argon2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: %s password salt t m p runs\n", argv[0]);
    return 2;
  }
  const char *pw = argv[1], *salt = argv[2];
  unsigned t = atoi(argv[3]), m = atoi(argv[4]), p = atoi(argv[5]);
  int runs = atoi(argv[6]);
  unsigned char tag[32];
  for (int i = 0; i < runs; i++) {
    double start = now_ms();
    int rc = argon2id_hash_raw(t, m, p, pw, strlen(pw), salt, strlen(salt), tag, sizeof tag);
    double ms = now_ms() - start;
    if (rc != ARGON2_OK) {
      fprintf(stderr, "argon2: %s\n", argon2_error_message(rc));
      return 1;
    }
    if (i == 0) {
      for (size_t k = 0; k < sizeof tag; k++) printf("%02x", tag[k]);
      printf("\n");
    }
    printf("%.2f\n", ms);
  }
  return 0;
}
