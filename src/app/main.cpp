// The program's entry. Until the application shell lands this opens a plain window.
#include <SDL2/SDL.h>

#include <cstdio>

int main()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "tarvel-quorbs: cannot open a display: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("TarvelCode", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 800, SDL_WINDOW_RESIZABLE);
    if (!window) {
        std::fprintf(stderr, "tarvel-quorbs: cannot open a window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    for (bool running = true; running;) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) && (event.type == SDL_QUIT))
            running = false;
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
