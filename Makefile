# Quick start: `make demo` plays a match, `make test` runs every test. Both install what they need.
JOBS ?= $(shell nproc)
BUILD_DIR ?= build
TEST_DIR ?= build-test
FUZZ_DIR ?= build-fuzz
WEB_DIR ?= build-web
FUZZ_SECONDS ?= 60
# e.g. make demo DEMO_ARGS="--players 6 --speed 20 --out out/six.png"
DEMO_ARGS ?=
PLAY_ARGS ?=
PLAY_WEB_ARGS ?=
QUICK ?=

.PHONY: deps build program test fuzz bench demo play web play-web art sounds package clean

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DSKIPROCK_TESTS=ON -DSKIPROCK_BENCH=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)

# A Debian package (.deb) of the release build: the program, its assets, settings and systemd units.
package: build
	cd $(BUILD_DIR) && cpack -G DEB
	@ls -1 $(BUILD_DIR)/skiprock_*.deb

# Only the program (what the demo runs), in the same release build.
program: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DSKIPROCK_TESTS=ON -DSKIPROCK_BENCH=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target skiprock

# The test build runs under AddressSanitizer and UndefinedBehaviorSanitizer.
# The browser client is built too (its site and the tools its phone test drives Chromium with).
test: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DSKIPROCK_SANITIZE=ON -DSKIPROCK_BENCH=OFF \
	  -DSKIPROCK_WEB_SITE=$(abspath $(WEB_DIR))/site -DSKIPROCK_WEB_TOOLS=$(abspath $(WEB_DIR))/test-tools/node_modules
	cmake --build $(TEST_DIR) -j $(JOBS)
	./scripts/web/build.sh $(WEB_DIR) $(JOBS)
	./scripts/web/install-test-tools.sh $(WEB_DIR)/test-tools
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_DIR) -DSKIPROCK_FUZZ=ON -DSKIPROCK_TESTS=OFF -DSKIPROCK_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	./scripts/run-fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# A registry, a dedicated server and ten bots play one whole match on 127.0.0.1; prints the
# ranking and writes a picture of the final field (out/final-field.png).
demo: program
	./$(BUILD_DIR)/skiprock demo $(DEMO_ARGS)

# You against nine bots in a window: a registry, a server and the bots on 127.0.0.1.
# e.g. make play PLAY_ARGS="--bots 4 --window 1920x1080"
play: program
	./$(BUILD_DIR)/skiprock play $(PLAY_ARGS)

# The browser client: the toolchain's libraries (built once, kept under ~/.cache/skiprock), then
# the site in $(WEB_DIR)/site (index.html and files named by their content).
web: deps
	./scripts/web/build.sh $(WEB_DIR) $(JOBS)

# A registry serving the page, a server and bots on this machine; prints the address to open.
# e.g. make play-web PLAY_WEB_ARGS="--bots 4 --port 8080"
play-web: program web
	./scripts/web/play.sh ./$(BUILD_DIR)/skiprock $(WEB_DIR)/site $(PLAY_WEB_ARGS)

# Remakes the pictures under assets/textures/ from tools/art/.
art:
	python3 tools/art/make.py

# Remakes the sound effects under assets/sounds/ from tools/sound/.
sounds:
	python3 tools/sound/make.py

# QUICK=1 runs every case for a short time (what CI runs); the figures to quote come from a full run.
bench: build
	SKIPROCK_BENCH_QUICK=$(QUICK) ./scripts/run-bench.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(TEST_DIR) $(FUZZ_DIR) $(WEB_DIR)
