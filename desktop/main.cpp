// Tarnwick's process entry. The desktop window is not built yet: this entry
// says so and exits.
#include <cstdio>

int main() {
  std::puts("Tarnwick: the desktop window is not built yet.");
  return 0;
}
