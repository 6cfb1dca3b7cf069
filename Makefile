# The two set-up commands of the README: `make run` and `make test` (plus `make bench` and `make package`).
BUILD_DIR ?= build
JOBS ?= 2

.PHONY: deps configure build run test bench package clean

deps:
	@scripts/bootstrap

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release --log-level=WARNING >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/run

test: build
	@scripts/test

bench: build
	@scripts/bench

package: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target package

clean:
	rm -rf $(BUILD_DIR)
