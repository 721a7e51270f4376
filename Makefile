# Ferrolith: `make run` starts the product, `make test` runs every test, `make bench` prints figures.
SHELL := /bin/bash
JOBS ?= 2

.PHONY: all deps web server shell cli build run test bench clean

all: build

deps:
	@scripts/install-deps

web: deps
	cd web && npm run --silent build

server: deps
	@if [ -f server/CMakeLists.txt ]; then \
	  cmake -S server -B build/server -DCMAKE_BUILD_TYPE=Release >/dev/null && \
	  cmake --build build/server -j$(JOBS); fi

shell: web
	@if [ -f desktop/shell/CMakeLists.txt ]; then \
	  cmake -S desktop/shell -B build/shell -DCMAKE_BUILD_TYPE=Release >/dev/null && \
	  cmake --build build/shell -j$(JOBS); fi

# The command line reads the item type table from web/items at build time (needs npm modules).
cli: deps
	cmake -S cli -B build/cli -DCMAKE_BUILD_TYPE=Release >/dev/null && \
	  cmake --build build/cli -j$(JOBS)

build: web server shell cli

run: build
	@scripts/run

test: build
	@scripts/test

bench: build
	@scripts/bench

clean:
	rm -rf build web/dist
