# Read by the tests of the npm packages: install_archive ARCHIVE makes a
# scratch project, $scratch/project, whose PATH ($scratch/bin) holds only
# node and npm, installs the archive there alone with no scripts run, and
# leaves the shell in the project.
install_archive() {
  mkdir "$scratch/bin" "$scratch/project"
  ln -s "$(command -v node)" "$scratch/bin/node"
  ln -s "$(command -v npm)" "$scratch/bin/npm"
  cd "$scratch/project"
  printf '{"name": "scratch", "version": "1.0.0", "private": true}\n' >package.json
  PATH=$scratch/bin npm install --offline --ignore-scripts --no-audit --no-fund "$1" \
    >install.log 2>&1 || { cat install.log; exit 1; }
}
