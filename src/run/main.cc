#include "run/RunSequence.h"

int main() {
  ages::runAges();
}
