#!/usr/bin/python3
# A podcast feed of N episodes (default 2,000) with a fixed seed: iTunes channel elements, and
# per episode a title, link, guid, date, description, enclosure and duration.
import random
import sys
from email.utils import formatdate

def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    rng = random.Random(38)
    words = ("radio show news talk science history music story world week guest voice city "
             "night morning market future river island signal archive letter").split()
    def text(n):
        return " ".join(rng.choice(words) for _ in range(n))
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n',
             '<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd" '
             'xmlns:content="http://purl.org/rss/1.0/modules/content/">\n<channel>\n',
             '<title>Bench Cast</title>\n<link>http://127.0.0.1/cast</link>\n',
             '<description>%s</description>\n' % text(30),
             '<language>en-us</language>\n<itunes:author>Bench Host</itunes:author>\n',
             '<itunes:image href="http://127.0.0.1/cover.jpg"/>\n']
    start = 1767225600
    for i in range(count):
        when = start - i * 3600 - rng.randint(0, 3000)
        h, m, s = rng.randint(0, 2), rng.randint(0, 59), rng.randint(0, 59)
        parts.append(
            '<item>\n<title>%s %d</title>\n<link>http://127.0.0.1/cast/%d</link>\n'
            '<guid isPermaLink="false">bench-%d-%08x</guid>\n<pubDate>%s</pubDate>\n'
            '<description>&lt;p&gt;%s&lt;/p&gt;</description>\n'
            '<enclosure url="http://127.0.0.1/media/%d.mp3" length="%d" type="audio/mpeg"/>\n'
            '<itunes:duration>%02d:%02d:%02d</itunes:duration>\n</item>\n'
            % (text(5).title(), i, i, i, rng.getrandbits(32), formatdate(when, usegmt=True), text(50), i,
               rng.randint(1000000, 90000000), h, m, s))
    parts.append('</channel>\n</rss>\n')
    with open(out, "w", encoding="utf-8") as f:
        f.write("".join(parts))

if __name__ == "__main__":
    main()
