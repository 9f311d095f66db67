# Every target does its own set-up: missing packages are installed first.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
# Command-line options for KOVA under `make run`, e.g. ARGS="/M12 /BW".
ARGS ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# Where `make install` puts KOVA; DESTDIR stages it elsewhere for packaging.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all setup build run test bench fuzz install install-strip uninstall clean

all: build

setup:
	@bash scripts/setup.sh

# Builds and tests show their progress on one line and keep their whole
# output in logs under $(BUILD) (configure.log, build.log, test.log); only
# what failed is printed from them.
$(BUILD)/build.ninja:
	@bash scripts/quiet.sh configure $(BUILD) -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: setup $(BUILD)/build.ninja
	@bash scripts/quiet.sh build $(BUILD) $(JOBS)

# Builds only KOVA and the simulator, and runs KOVA in this terminal in the
# folder make was started in (so its KOVA.INI is used and Save writes there),
# with COM1 wired to the remote simulator.
run: setup $(BUILD)/build.ninja
	@bash scripts/quiet.sh build $(BUILD) $(JOBS) kova kova-remote-sim
	@bash scripts/run.sh $(BUILD) $(ARGS)

# Prints ctest's summary, and the whole output of each test that failed.
test: build
	@bash scripts/quiet.sh test $(BUILD) $(JOBS)

# Every bench runs, each figure printed beside its goal with a verdict; a
# goal missed anywhere makes the whole run fail at the end.
bench: build
	@status=0; for b in $(BUILD)/bench/*_bench; do echo "== $$b"; "$$b" || status=1; done; exit $$status

# Fuzzes the settings file reader and the command-line parser, the help file
# model (each input within 2 s: its checks are linear in the input), then the
# terminal input decoder, kovad's line protocol and the JSON requests of
# kovad's clients, for FUZZ_SECONDS each; inputs that found new paths collect
# in $(FUZZ_BUILD)/corpus, help-corpus, terminal-corpus, protocol-corpus and
# json-corpus.
fuzz:
	@bash scripts/setup.sh --fuzz
	cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/help-corpus $(FUZZ_BUILD)/terminal-corpus \
	  $(FUZZ_BUILD)/protocol-corpus $(FUZZ_BUILD)/json-corpus
	$(FUZZ_BUILD)/settings_fuzz -max_total_time=$(FUZZ_SECONDS) -dict=fuzz/settings.dict \
	  $(FUZZ_BUILD)/corpus fuzz/corpus
	$(FUZZ_BUILD)/help_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=2 -dict=fuzz/help.dict \
	  $(FUZZ_BUILD)/help-corpus fuzz/help_corpus
	$(FUZZ_BUILD)/terminal_input_fuzz -max_total_time=$(FUZZ_SECONDS) -dict=fuzz/terminal.dict \
	  $(FUZZ_BUILD)/terminal-corpus fuzz/terminal_corpus
	$(FUZZ_BUILD)/protocol_fuzz -max_total_time=$(FUZZ_SECONDS) -dict=fuzz/protocol.dict \
	  $(FUZZ_BUILD)/protocol-corpus fuzz/protocol_corpus
	$(FUZZ_BUILD)/json_request_fuzz -max_total_time=$(FUZZ_SECONDS) -dict=fuzz/json.dict \
	  $(FUZZ_BUILD)/json-corpus fuzz/json_corpus

# Installs under PREFIX (staged under DESTDIR) and records that DESTDIR and
# the folders the install made, for uninstall.
# Builds only what it installs (the programs and the example settings file),
# not the tests. install-strip installs the programs without their debugging
# symbols.
install: setup $(BUILD)/build.ninja
	@bash scripts/quiet.sh build $(BUILD) $(JOBS) kova-installed
	@DESTDIR="$(DESTDIR)" bash scripts/install.sh $(BUILD) "$(PREFIX)"

install-strip: setup $(BUILD)/build.ninja
	@bash scripts/quiet.sh build $(BUILD) $(JOBS) kova-installed
	@DESTDIR="$(DESTDIR)" bash scripts/install.sh $(BUILD) "$(PREFIX)" --strip

# Removes what the last install put in place, as its manifest lists it, under
# the DESTDIR it was installed with, and the folders it made once empty. A
# DESTDIR given here must be that one.
uninstall:
	@bash scripts/uninstall.sh $(BUILD) $(if $(filter file default undefined,$(origin DESTDIR)),,"$(DESTDIR)")

clean:
	rm -rf $(BUILD)
