// wordfreq FILE [N] in C++: the algorithm of examples/wordfreq/wordfreq.vxb
// (a map from each word to its index in parallel vectors of words and
// counts; words are the runs between spaces, in lower case; sorted by count,
// most frequent first, then the runs of equal counts that reach into the top
// N in alphabetical order), for bench_language.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: wordfreq FILE [N]\n");
        return 2;
    }
    size_t top = argc == 3 ? size_t(std::atoi(argv[2])) : 10;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "wordfreq: cannot read %s\n", argv[1]);
        return 1;
    }
    std::unordered_map<std::string, int32_t> index;
    std::vector<std::string> words;
    std::vector<int32_t> counts;
    std::string line, word;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (char &c : line)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        size_t start = 0;
        while (start <= line.size()) {
            size_t end = line.find(' ', start);
            if (end == std::string::npos) end = line.size();
            if (end > start) {
                word.assign(line, start, end - start);
                auto [it, added] = index.try_emplace(word, int32_t(words.size()));
                if (added) {
                    words.push_back(word);
                    counts.push_back(1);
                } else {
                    ++counts[it->second];
                }
            }
            start = end + 1;
        }
    }
    std::vector<int32_t> order(words.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return counts[a] > counts[b]; });
    top = std::min(top, order.size());
    for (size_t first = 0, last; first < top; first = last + 1) {
        for (last = first; last + 1 < order.size() && counts[order[last + 1]] == counts[order[first]];) ++last;
        std::sort(order.begin() + first, order.begin() + last + 1,
                  [&](int32_t a, int32_t b) { return words[a] < words[b]; });
    }
    for (size_t i = 0; i < top; ++i)
        std::printf("%s %d\n", words[order[i]].c_str(), int(counts[order[i]]));
    return 0;
}
