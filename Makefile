# Ferrolith: `make run` starts the product, `make test` runs every test, `make bench` prints figures.
SHELL := /bin/bash
# Parallel build jobs; the test scripts never build, so this is the only place that decides.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# What the build is for: `run` installs and builds the program only; `test` and `bench` add
# their tools, and `test` the test programs. Plain `make web|server|shell|build` builds for testing.
PURPOSE ?= test
TESTS := $(if $(filter test,$(PURPOSE)),ON,OFF)
export JOBS

.PHONY: all deps web server shell cli extension build run test bench clean

all: build

deps:
	@scripts/install-deps $(PURPOSE)

web: deps
	cd web && npm run --silent build

server: deps
	@if [ -f server/CMakeLists.txt ]; then \
	  cmake -S server -B build/server -DCMAKE_BUILD_TYPE=Release -DFERROLITH_SERVER_TESTS=$(TESTS) >/dev/null && \
	  cmake --build build/server -j$(JOBS); fi

shell: web
	@if [ -f desktop/shell/CMakeLists.txt ]; then \
	  cmake -S desktop/shell -B build/shell -DCMAKE_BUILD_TYPE=Release -DFERROLITH_BUILD_TESTS=$(TESTS) >/dev/null && \
	  cmake --build build/shell -j$(JOBS); fi

# The command line reads the item type table from web/items at build time (needs npm modules).
cli: deps
	cmake -S cli -B build/cli -DCMAKE_BUILD_TYPE=Release -DFERROLITH_CLI_TESTS=$(TESTS) >/dev/null && \
	  cmake --build build/cli -j$(JOBS)

# The browser extension: build/extension/ (load it unpacked) and build/ferrolith-extension.zip.
extension: deps
	cd web && npm run --silent build:extension

build: web server shell cli extension

run:
	@$(MAKE) --no-print-directory build PURPOSE=run
	@scripts/run

test:
	@$(MAKE) --no-print-directory build PURPOSE=test
	@scripts/test

bench:
	@$(MAKE) --no-print-directory build PURPOSE=bench
	@scripts/bench

clean:
	rm -rf build web/dist
