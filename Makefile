# make run: build and start gatesim.  make test: build and run every test.  make package: the .deb.
BUILD ?= build
JOBS ?= 2

.PHONY: run test build deps package bench fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

run: build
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
