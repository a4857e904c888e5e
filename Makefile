# Front door: installs what is missing, configures, builds and runs.
BUILD_DIR ?= build
MPI_BUILD_DIR ?= build-mpi
JOBS ?= $(shell nproc)
# Warnings are errors unless WERROR=OFF (for compilers newer than the one the
# code is kept warning-free on).
WERROR ?= ON
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
PREFIX ?= /usr/local

FUZZ_SECONDS ?= 60

.PHONY: all deps test-deps mpi-deps sanitize-deps format-deps bench-deps configure build demo test test-mpi sanitize \
  fuzz fuzz-ci bench bench-peers format-check install clean

all: build

deps:
	bash scripts/install-deps

test-deps:
	bash scripts/install-deps test

mpi-deps:
	bash scripts/install-deps mpi

sanitize-deps:
	bash scripts/install-deps test sanitize

format-deps:
	bash scripts/install-deps format

bench-deps:
	bash scripts/install-deps bench

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DVARDELIN_WERROR=$(WERROR) -DVARDELIN_BENCHMARKS=ON

# Everything: the programs, the tests and the benchmarks.
build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the program. The model list names the models from $(BUILD_DIR)/demo;
# the run writes into its output folder $(BUILD_DIR)/demo/run.
demo: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target Vardelin
	rm -rf $(BUILD_DIR)/demo && mkdir -p $(BUILD_DIR)/demo
	cd $(BUILD_DIR)/demo && ../Vardelin -r @../../examples/demo.flags \
	  --path_to_models ../../examples/demo_models.txt --output_dir run --seed 1
	@echo "demo output in $(BUILD_DIR)/demo/run: rsd_scores.out, summary.tsv, templates.tsv, summary.svg and" \
	  "$$(ls $(BUILD_DIR)/demo/run/*.pdb | wc -l) template files"

test: test-deps build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The MPI build (its own build folder) and its runs through the MPI launcher,
# with ranks on this machine; one at a time, as each starts several ranks.
test-mpi: mpi-deps
	cmake -S . -B $(MPI_BUILD_DIR) $(CMAKE_FLAGS) -DVARDELIN_WERROR=$(WERROR) -DVARDELIN_MPI=ON
	cmake --build $(MPI_BUILD_DIR) -j $(JOBS) --target Vardelin mpi_test
	ctest --test-dir $(MPI_BUILD_DIR) --output-on-failure -L mpi

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), the threaded tests under ThreadSanitizer (build-tsan/).
sanitize: sanitize-deps
	JOBS=$(JOBS) WERROR=$(WERROR) bash scripts/sanitize

# The fuzz targets of the readers (build-fuzz/), each run for FUZZ_SECONDS;
# fuzz-ci runs their corpora once and each for 20 seconds.
fuzz: sanitize-deps
	JOBS=$(JOBS) FUZZ_JOBS=4 WERROR=$(WERROR) bash scripts/fuzz $(FUZZ_SECONDS)

fuzz-ci: sanitize-deps
	JOBS=$(JOBS) FUZZ_JOBS=4 WERROR=$(WERROR) bash scripts/fuzz --ci

bench: test-deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	for b in $(BUILD_DIR)/bench/*_bench; do $$b; done

# The program on DsbE beside gmx cluster and mdtraj, and the ratios.
bench-peers: bench-deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target Vardelin
	bash bench/peers.sh $(BUILD_DIR)/Vardelin

# Every C++ source of the repository laid out as .clang-format says.
format-check: format-deps
	git ls-files -z '*.cpp' '*.hh' | xargs -0 clang-format --dry-run -Werror

install: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target Vardelin vardelin-tools vardelin_python
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR) $(MPI_BUILD_DIR) build-asan build-tsan build-fuzz
