#!/usr/bin/env python3
"""Composes the English single-word stop table (english_words.txt) from:
  1. the fixed head and the entries that must be present (fixed_entries below),
  2. the Snowball English stop list (postgresql-15: tsearch_data/english.stop, BSD-3-Clause),
  3. number, time, quantity and unit words (units below),
  4. WordNet 3.0 (wordnet-base: index.verb, index.adv, index.adj, WordNet 3.0 licence):
     single-word lower-case lemmas ranked by tagged sense count (descending, then by name),
     taken in turn verb, adverb ending in "ly", adjective, until the table holds TARGET words.
usage: compose_english.py [english.stop] [wordnet dir] > english_words.txt
"""
import re, sys

TARGET = 1842
stop_path = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/postgresql/15/tsearch_data/english.stop"
wn_dir = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/wordnet"

fixed_entries = [
    "largest", "personal", "top", "idle", "full", "distributed", "animated",
    "accept", "acknowledge", "allow", "boldly", "quickly", "happy", "angry", "deep", "tasty", "loud",
    "about", "cannot", "whoever", "seven", "million", "yesterday", "year", "usd", "kg", "mm",
    "for all", "gmt + 8", "view as html", "web search citation", "related articles", "bl direct",
    "hours ago", "days ago", "regularly ",
]
units = [
    "zero", "one", "two", "three", "four", "five", "six", "eight", "nine", "ten", "eleven",
    "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen",
    "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety", "hundred",
    "thousand", "billion", "trillion", "first", "second", "third", "fourth", "fifth", "half",
    "today", "tomorrow", "tonight", "now", "ago", "day", "days", "week", "weeks", "month",
    "months", "years", "hour", "hours", "minute", "minutes", "seconds", "morning", "evening",
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday",
    "january", "february", "march", "april", "may", "june", "july", "august", "september",
    "october", "november", "december", "am", "pm", "gmt", "utc",
    "many", "much", "few", "several", "lot", "lots", "dozen", "percent", "per", "total",
    "usd", "eur", "rmb", "km", "cm", "m", "g", "mg", "kb", "mb", "gb", "lb", "lbs", "oz",
    "ft", "in", "ml", "l", "kw", "w", "hz", "ghz", "mhz",
    "whatever", "whichever", "whenever", "wherever", "however", "although", "though", "unless",
    "upon", "within", "without", "among", "across", "toward", "towards", "onto", "via",
    "also", "yet", "still", "already", "ever", "never", "always", "often", "again", "else",
    "could", "would", "shall", "might", "must", "may", "ought",
]

def wordnet(pos):
    ranked = []
    with open(f"{wn_dir}/index.{pos}", encoding="latin-1") as f:
        for line in f:
            if line.startswith(" "):
                continue
            fields = line.split()
            lemma = fields[0]
            p_cnt = int(fields[3])
            tagged = int(fields[5 + p_cnt])
            if re.fullmatch(r"[a-z]{2,}", lemma):
                ranked.append((-tagged, lemma))
    ranked.sort()
    return [w for _, w in ranked]

table, seen = [], set()
def add(word):
    if word not in seen and len(seen) < TARGET:
        seen.add(word)
        table.append(word)

for w in fixed_entries:
    add(w)
with open(stop_path, encoding="utf-8") as f:
    for line in f:
        if line.strip():
            add(line.strip())
for w in units:
    add(w)
sources = [iter(wordnet("verb")), iter(w for w in wordnet("adv") if w.endswith("ly")), iter(wordnet("adj"))]
while len(seen) < TARGET:
    for s in sources:
        add(next(s))
# "year" stands twice, as the table has always had one repeat; the set keeps one of each.
table.insert(table.index("years"), "year")
sys.stdout.write("".join(w + "\n" for w in table))
