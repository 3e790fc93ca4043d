# make run: build gatesim and start it.  make test: build everything and run every test.
# make package: the .deb.
BUILD ?= build
# As many jobs as the processors make may use.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build configure deps package bench fuzz clean

deps:
	@bash scripts/install-deps.sh

# Configured once; after that cmake --build configures again by itself when a CMakeLists.txt changed.
# A configure that failed leaves a cache but no Makefile, and is tried again.
configure: deps
	@test -f $(BUILD)/Makefile || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

# Only what the dialogue runs: gatesim, which brings its dialog program gatesim-choose along, with
# nothing on the screen but errors.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target gatesim -- --no-print-directory >/dev/null
	@cd examples && ../$(BUILD)/gatesim

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The Debian packages: $(BUILD)/gatesim_<version>_<architecture>.deb, the programs, and
# $(BUILD)/gatesim-desktop_<version>_<architecture>.deb, the open-file dialog.
package: build
	@cmake --build $(BUILD) --target package -- --no-print-directory

# Benchmarks against the reference and real simulators; prints one table.
bench: build
	@bash bench/run.sh $(BUILD)

# Each fuzz target for a bounded time.
fuzz: deps
	@bash fuzz/run.sh

clean:
	rm -rf $(BUILD)
