// Everything a cluster list carries (texts, weights, lengths, kinds, rows, sub-keywords), as
// one text: recorded digests of the clustering are taken over it.
#pragma once

#include "watch/keyword_tree.h"

#include <QString>

#include <vector>

inline QString ClusterFullText(const std::vector<watch::PAT_CLUSTER>& clusters)
{
    QString s;
    auto one = [&s](const watch::PAT_CLUSTER& c) {
        s += c.text + QLatin1Char('|') + QString::number(c.weight, 'g', 6) + QLatin1Char('|') +
             QString::number(c.length) + QLatin1Char('|') + QString::number(int(c.kind)) + QLatin1Char('|');
        for (const int id : c.ids)
            s += QString::number(id) + QLatin1Char(' ');
    };
    for (const watch::PAT_CLUSTER& c : clusters) {
        one(c);
        for (const watch::PAT_CLUSTER& sub : c.next) {
            s += QStringLiteral("\n  ");
            one(sub);
        }
        s += QLatin1Char('\n');
    }
    return s;
}
