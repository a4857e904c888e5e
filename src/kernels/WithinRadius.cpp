#include "kernels/WithinRadius.hh"

WithinRadius::WithinRadius(const std::vector<const float*>& structures, int nb_atoms, float radius)
    : nb_structures_(structures.size()), radius_(radius), exact_(structures, nb_atoms) {}

std::vector<int> WithinRadius::row(std::size_t j) const {
  std::vector<double> rmsds(exact_.buffer_size());
  exact_.row(j, rmsds.data());
  std::vector<int> lower;
  for (std::size_t i = 0; i < j; ++i)
    if (radius_ >= static_cast<float>(rmsds[i])) lower.push_back(static_cast<int>(i));
  return lower;
}

float WithinRadius::distance(std::size_t i, std::size_t j) const {
  std::vector<double> rmsds(exact_.buffer_size());
  exact_.row(j, rmsds.data());
  return static_cast<float>(rmsds[i]);
}
