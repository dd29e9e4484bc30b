#include <cstdio>

int main() {
  std::fputs("orvane-standin: not built yet\n", stderr);
  return 1;
}
