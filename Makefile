# `make` builds build/tavrin; `make install` puts the programs in PREFIX/bin (default
# /usr/local; DESTDIR is honoured), the door's files in PREFIX/share/tavrin and the manual pages
# in PREFIX/share/man/man1; `make run` runs it on a scratch copy of the demo directory;
# `make test` runs every test: the suite, the suite again under the address and
# undefined-behaviour sanitizers, and the fuzz targets for a bounded time.
# All of them install missing Debian packages first.
BUILD        ?= build
TYPE         ?= Release
WERROR       ?= OFF
JOBS         ?= $(shell nproc)
RUNDIR       ?= .run
FUZZ_SECONDS ?= 15
PREFIX       ?= /usr/local

CONFIGURE = cmake -S . -DTAVRIN_WERROR=$(WERROR) >/dev/null

# No "Entering directory" lines from the make that cmake runs below this one.
MAKEFLAGS += --no-print-directory

.PHONY: all deps build door install run test test-suite test-sanitize fuzz bench demo clean

all: build

deps:
	@tools/install-deps.sh

build: deps
	@$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=$(TYPE)
	@cmake --build $(BUILD) -j $(JOBS)

# The door alone: a new user's first `make run` should not wait for the test programs.
door: deps
	@$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=$(TYPE)
	@cmake --build $(BUILD) -j $(JOBS) --target tavrin

# The programs alone, then copied to PREFIX/bin with the door's files and the manual pages.
install: deps
	@$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=$(TYPE) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	@cmake --build $(BUILD) -j $(JOBS) --target programs
	@cmake --install $(BUILD) --prefix $(PREFIX)

run: door
	@rm -rf $(RUNDIR) && mkdir -p $(RUNDIR)
	@cp -r demo/. $(RUNDIR)/
	@cd $(RUNDIR) && ../$(BUILD)/tavrin tavrin.cnf

# Every stage runs whatever the one before gave; the last line says which passed, and a stage
# that failed makes `make test` fail.
test:
	@suite=passed; sanitize=passed; fuzz=passed; \
	$(MAKE) test-suite || suite=FAILED; \
	$(MAKE) test-sanitize || sanitize=FAILED; \
	$(MAKE) fuzz || fuzz=FAILED; \
	if [ $$suite$$sanitize$$fuzz = passedpassedpassed ]; then \
	  echo "make test: all three stages passed (suite, sanitizer suite, fuzz)"; \
	else \
	  echo "make test: FAILED (suite $$suite, sanitizer suite $$sanitize, fuzz $$fuzz)"; \
	  exit 1; \
	fi

test-suite: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	@$(CONFIGURE) -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=ON
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	@cd $(BUILD)-sanitize && ctest --output-on-failure -j $(JOBS)

fuzz: deps
	@$(CONFIGURE) -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DTAVRIN_FUZZ=ON -DTAVRIN_FUZZ_SECONDS=$(FUZZ_SECONDS)
	@cmake --build $(BUILD)-fuzz -j $(JOBS)
	@cd $(BUILD)-fuzz && ctest --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

demo: build
	@$(BUILD)/make_demo demo

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(RUNDIR)
