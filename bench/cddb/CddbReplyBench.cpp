// Times the reading of one long CDDB reply line, as a server may send it:
// the words of a 1 MiB line of one-letter words (a match line) and the
// disc-title split over them, against the floor of one plain scan of the
// line. Both must grow with the line's length only.
//
// Usage: bench_cddb [bytes]   (default 1048576)

#include "internet/CDDBProtocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

template <typename Work>
double bestOf(int runs, Work work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t bytes = argc > 1 ? size_t(std::strtoull(argv[1], nullptr, 10)) : size_t(1) << 20;
    std::string line = "200 rock 7a09b50a ";
    while (line.size() + 2 <= bytes)
        line += "a ";

    size_t count = 0;
    const double floor = bestOf(5, [&] { count = size_t(std::count(line.begin(), line.end(), ' ')); });
    std::vector<std::string> words;
    const double split = bestOf(5, [&] { words = cddb::SplitWords(line); });
    std::string artist, title;
    const double discTitle = bestOf(5, [&] { cddb::DiscTitleSplit(words, 3, artist, title); });
    line.resize(line.size() / 2);
    const double splitHalf = bestOf(5, [&] { (void)cddb::SplitWords(line); });

    std::printf("reply line of %zu bytes, %zu words (%zu blanks)\n", bytes, words.size(), count);
    std::printf("  plain scan (floor)      %9.2f ms\n", floor);
    std::printf("  SplitWords              %9.2f ms\n", split);
    std::printf("  SplitWords, half line   %9.2f ms  (linear: about half the above)\n", splitHalf);
    std::printf("  disc-title split        %9.2f ms\n", discTitle);
    return 0;
}
