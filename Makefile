# The two set-up commands of the README: `make run` and `make test` (plus `make bench`, `make check`, `make web` and `make package`).
BUILD_DIR ?= build
JOBS ?= 2

.PHONY: deps configure build run web test bench check package clean

deps:
	@scripts/bootstrap

configure: deps
	@cmake --preset default -B $(BUILD_DIR) --log-level=WARNING >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/run

web: build
	@scripts/web $(if $(INSTANCES),--instances $(INSTANCES))

test: build
	@scripts/test

bench: build
	@scripts/bench

check: deps
	@scripts/check

package: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target package

clean:
	rm -rf $(BUILD_DIR)
