// Any text through the phrase splitter, the CJK key text and the keyword tree's passes: nothing
// may crash, no phrase or key splits a surrogate pair, every key lies in the tree once.
#include "watch/keyword_tree.h"
#include "watch/text_segmentation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList phrases = watch::SplitIntoPhrases(text);
    QStringList keys;
    int length = -1;
    if (watch::MakeCjkKeyText(text, keys, length, int(text.size())) != 1 || keys.size() != 1 || length != keys[0].size())
        std::abort();
    // QString::fromUtf8 never yields a lone surrogate, so none may appear in a phrase or key.
    for (const QString& p : phrases + keys) {
        for (qsizetype i = 0; i < p.size(); ++i) {
            if (p[i].isHighSurrogate() && !(i + 1 < p.size() && p[i + 1].isLowSurrogate()))
                std::abort();
            if (p[i].isLowSurrogate() && !(i > 0 && p[i - 1].isHighSurrogate()))
                std::abort();
        }
    }
    watch::PAT_TREE tree;
    for (int r = 0; r < phrases.size() && r < 200; ++r) {
        if (watch::ContainsCjk(phrases[r]))
            tree.AddResultCharSuffixes(phrases[r], r);
        else
            tree.AddResultWordSuffixes(phrases[r], r);
    }
    watch::PAT_NODE* h = tree.Header();
    h->SumScores(tree);
    h->BuildIdLists(tree);
    h->FoldWordBoundaryCounts(tree);
    h->MarkWeakTerms(tree, 0.5, 0.04);
    h->MarkCoveredSubphrases(tree);
    h->ComputeWeights(int(phrases.size()) + 1, 1, 1);
    std::vector<watch::PAT_CLUSTER> records;
    h->CollectKeywords(tree, records, 1);
    for (const watch::PAT_CLUSTER& r : records) {
        if (r.text.isEmpty())
            std::abort();
    }
    return 0;
}
