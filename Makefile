# `make` builds build/tavrin; `make run` runs it on a scratch copy of the demo directory;
# `make test` runs every test. All three install missing Debian packages first.
# `make demo` rewrites the demo directory's tavrin.dat and longdesc.dat.
BUILD   ?= build
TYPE    ?= Release
WERROR  ?= OFF
JOBS    ?= $(shell nproc)
RUNDIR  ?= .run

.PHONY: all deps build run test bench clean demo

all: build

deps:
	@tools/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(TYPE) -DTAVRIN_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@rm -rf $(RUNDIR) && mkdir -p $(RUNDIR)
	@cp -r demo/. $(RUNDIR)/
	@cd $(RUNDIR) && ../$(BUILD)/tavrin tavrin.cnf

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

demo: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(TYPE) -DTAVRIN_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target make_demo
	@$(BUILD)/make_demo demo

clean:
	rm -rf $(BUILD) $(RUNDIR)
