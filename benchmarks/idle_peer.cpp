// The floor that idle_bench sets waiting programs against: a plain program that waits in
// one blocking poll, on nothing, until a signal ends it.
#include <poll.h>

int main() {
    for (;;) poll(nullptr, 0, -1);
}
