# The two commands of the README: `make run` and `make test`. Both install what is missing (run
# what the program needs, test that and what the tests need), configure once and build
# incrementally. `make install PREFIX=P` installs the program into P.
BUILD      ?= build
FUZZBUILD  ?= build-fuzz
BENCHBUILD ?= build-bench
TSANBUILD  ?= build-tsan
ASANBUILD  ?= build-asan
JOBS       ?= $(shell nproc)
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE ?= 5G
# Paths relative to the source folder, so one cache serves every clone.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache

PREFIX     ?= /usr/local

.PHONY: all deps deps-test build program run install test fuzz bench tsan-watch asan clean

all: build

deps:
	@bash cmake/install_deps.sh
deps-test:
	@bash cmake/install_deps.sh --test

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

# Everything: the program, its libraries, every test program and fuzz replayer. A build folder
# that `make run` configured before the tests' libraries were there is configured again.
build: deps-test $(BUILD)/build.ninja
	@[ -f $(BUILD)/tests/CTestTestfile.cmake ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Only what the program needs to start: zemtu, its libraries, zemtuconfig and the program data.
program: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target program

run: program
	@if [ -x $(BUILD)/bin/zemtu ]; then $(BUILD)/bin/zemtu $(ARGS); \
	else echo "The Zemtu program itself is not built yet: only its libraries and tests exist so far."; fi

# The programs into $(PREFIX)/bin, the libraries into $(PREFIX)/lib, the program data into
# $(PREFIX)/share/zemtu, the menu entry, icon and document type under $(PREFIX)/share.
install: program
	cmake --install $(BUILD) --prefix $(PREFIX)

# Ends with the ten slowest tests; fails when any test failed. Most tests spend their time waiting
# on servers, child programs and time-outs rather than on a processor, so twice as many run side
# by side as there are build jobs.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
test: build
	cd $(BUILD) || exit 1; status=0; ctest --output-on-failure -j $(TEST_JOBS) --timeout 600 \
	  --output-junit $(abspath $(BUILD))/test-results.xml || status=$$?; \
	  python3 $(CURDIR)/cmake/slowest_tests.py $(abspath $(BUILD))/test-results.xml 10; exit $$status

# Every test program once as one process, one after the other, each with a fresh home: a test
# that leaves state behind fails the tests after it. Prints the programs and tests that failed
# and fails when any did; PROGRAMS="test_shell test_ui" runs only those.
PROGRAMS ?=
.PHONY: test-whole
test-whole: build
	python3 $(CURDIR)/cmake/test_whole.py $(abspath $(BUILD)) $(PROGRAMS)

fuzz:
	@bash cmake/install_deps.sh --fuzz
	cmake -S . -B $(FUZZBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DZEMTU_FUZZ=ON \
	  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
	cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzzers
	@echo "Fuzzers are in $(FUZZBUILD)/fuzz; run one as: $(FUZZBUILD)/fuzz/<name>_fuzz tests/fuzz/corpus/<name>"

# Builds the benchmarks, runs them one after another and prints one table of every goal (figure,
# peer, ratio, goal, met or not); BENCHES="news_bench text_bench" runs only those. Fails when a
# benchmark could not measure.
BENCHES ?=
bench:
	@bash cmake/install_deps.sh --bench
	cmake -S . -B $(BENCHBUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DZEMTU_BENCH=ON
	cmake --build $(BENCHBUILD) -j $(JOBS) --target benchmarks
	python3 bench/run_benches.py $(BENCHBUILD)/bench $(BENCHBUILD)/bench-summary.tsv $(BENCHES)

# The keyword-watch model's stress test under ThreadSanitizer, in a build folder of its own.
tsan-watch: deps-test
	cmake -S . -B $(TSANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMTU_TSAN=ON \
	  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
	  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
	cmake --build $(TSANBUILD) -j $(JOBS) --target watch_tsan_stress
	cd $(TSANBUILD) && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/watch/tsan.supp" \
	  ./bin/watch_tsan_stress

# The news views' tests under AddressSanitizer (the refresh's hold on its channel against the
# tree's removals and moves) and the playlist pane's (a channel that goes while its episodes
# play or are dragged), in a build folder of their own.
asan: deps-test
	cmake -S . -B $(ASANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="-O1 -fsanitize=address -fno-omit-frame-pointer" -DCMAKE_C_FLAGS="-O1 -fsanitize=address" \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address \
	  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
	cmake --build $(ASANBUILD) -j $(JOBS) --target test_newsviews test_shell test_podcastviews
	cd $(ASANBUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ./bin/test_newsviews --gtest_filter='Refresh.*:NewsTree.ARefresh*'
	cd $(ASANBUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ./bin/test_shell --gtest_filter='PodcastPanes.*'
	cd $(ASANBUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ./bin/test_podcastviews \
	  --gtest_filter='PlaylistPane.AChannelGoes*:PlaylistPane.AGoingEpisode*:PlaylistPane.DropsThatAreNotOurs*'

# The podcast tree tests (with their stress test) under ThreadSanitizer and AddressSanitizer,
# each in a build folder of its own.
TREE_TSAN_BUILD ?= build-tsan-tree
TREE_ASAN_BUILD ?= build-asan-tree
.PHONY: tree-sanitize tree-tsan tree-asan
tree-sanitize: tree-tsan tree-asan
tree-tsan: deps-test
	cmake -S . -B $(TREE_TSAN_BUILD) $(CMAKE_FLAGS) -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
	cmake --build $(TREE_TSAN_BUILD) -j $(JOBS) --target test_podcast
	cd $(TREE_TSAN_BUILD) && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/podcast/tsan.supp" \
	  ./bin/test_podcast $(TREE_FILTER)
tree-asan: deps-test
	cmake -S . -B $(TREE_ASAN_BUILD) $(CMAKE_FLAGS) -DCMAKE_C_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer" \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
	cmake --build $(TREE_ASAN_BUILD) -j $(JOBS) --target test_podcast
	cd $(TREE_ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 \
	  ./bin/test_podcast $(TREE_FILTER)

# The statistics dialog's stress test (preload progress while dialogs open and close) under
# ThreadSanitizer, in a build folder of its own.
WATCHVIEWS_TSAN_BUILD ?= build-tsan-watchviews
WATCHVIEWS_TSAN_FILTER ?= --gtest_filter=RssInfo.PreloadProgressWhileDialogsOpenAndClose
.PHONY: tsan-watchviews
tsan-watchviews: deps-test
	cmake -S . -B $(WATCHVIEWS_TSAN_BUILD) $(CMAKE_FLAGS) -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
	cmake --build $(WATCHVIEWS_TSAN_BUILD) -j $(JOBS) --target test_watchviews
	cd $(WATCHVIEWS_TSAN_BUILD) && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/watch/views/tsan.supp" \
	  ./bin/test_watchviews $(WATCHVIEWS_TSAN_FILTER)

# Every test program (and the program, for the tests that start it) under AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build folder of its own. The suppression files hold only
# reports that have no frame of ours; the browser engine deletes some of its own objects by a
# type of another size, a check no suppression file can name, so that check is off here (the
# compiler's -Wdelete-non-virtual-dtor watches our own deletes). Allocation stacks are unwound
# whole (Qt has no frame pointers), so a suppression names Qt's function, never a bare library.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-omit-frame-pointer
.PHONY: sanitize
sanitize: deps-test
	cmake -S . -B $(SANITIZE_BUILD) $(CMAKE_FLAGS) -DCMAKE_C_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:new_delete_type_mismatch=0:fast_unwind_on_malloc=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(CURDIR)/tests/ubsan.supp \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 $(CTEST_ARGS)

clean:
	rm -rf $(BUILD) $(FUZZBUILD) $(BENCHBUILD) $(TSANBUILD) $(ASANBUILD) $(TREE_TSAN_BUILD) $(TREE_ASAN_BUILD) $(WATCHVIEWS_TSAN_BUILD) $(SANITIZE_BUILD)
