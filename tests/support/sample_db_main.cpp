// Writes sample Exchange databases to try the program on: a private store with
// two mailboxes holding mails, contacts, calendar items, tasks, journal
// entries, sticky notes and a distribution list, with its streaming file, and
// a public store; each in the older 8 KB-page layout and in the large-page layout.

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/fixture/sample_store.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct Sample {
        const char* name;
        bool isPublic;
        fixture::EseLayout layout;
    };
    const Sample samples[] = {{"private-8k", false, fixture::kOldLayout8K},
                              {"private-32k", false, fixture::kLargeLayout},
                              {"public-8k", true, fixture::kOldLayout8K},
                              {"public-32k", true, fixture::kLargeLayout}};
    for (const Sample& s : samples) {
        const fixture::StoreDesc desc = s.isPublic ? fixture::SamplePublicStore(s.layout)
                                                   : fixture::SamplePrivateStore(s.layout);
        const std::string base = folder + "/" + s.name;
        if (!fixture::WriteStore(fixture::BuildStore(desc), base)) {
            std::fprintf(stderr, "cannot write %s.edb\n", base.c_str());
            return 1;
        }
        std::printf("%s.edb\n", base.c_str());
    }
    return 0;
}
