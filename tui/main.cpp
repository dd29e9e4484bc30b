#include <cstdio>

int main() {
  std::fputs("harness: start-up is not built yet\n", stderr);
  return 1;
}
